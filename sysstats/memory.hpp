#pragma once

#include <string_view>

#include "common/failure.hpp"
#include "sysstats/data_buffer.hpp"

inline constexpr const char* meminfo_path = "/proc/meminfo";

struct MemoryUsage {
    double used_millions_kb;  // "mem": total less available, in millions of kB
    double used_percent;      // "memper"
};

// The MemTotal and MemAvailable figures of the kernel's memory report.
Result<MemoryUsage> read_memory_usage(DataBuffer& buffer, const char* path = meminfo_path);

// The same from data already read; the figures are parsed from the first
// two lines that name either key.
Result<MemoryUsage> parse_memory_usage(std::string_view data);
