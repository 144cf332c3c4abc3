#pragma once

#include <cstdint>
#include <string_view>

#include "common/failure.hpp"
#include "sysstats/data_buffer.hpp"

inline constexpr const char* stat_path = "/proc/stat";
inline constexpr std::uint64_t cpu_window_ns = 50'000'000;

// Clock ticks of the aggregate "cpu " line: idle is idle + iowait, total the
// sum of user, nice, system, idle and iowait.
struct CpuSample {
    std::uint64_t idle;
    std::uint64_t total;
};

Result<CpuSample> read_cpu_sample(DataBuffer& buffer, const char* path = stat_path);

// The sample from the data of one read; NoCpuLine unless it begins "cpu ".
Result<CpuSample> parse_cpu_sample(std::string_view data);

// Busy share in percent between two samples; 0.0 when no tick passed.
double cpu_busy_percent(const CpuSample& first, const CpuSample& second);

// Two samples 50 ms apart.
Result<double> read_cpu_usage(DataBuffer& buffer, const char* path = stat_path);
