#pragma once

#include <cstdint>

#include "common/failure.hpp"

struct Stats {
    double mem;
    double cpu;
    std::int32_t cputemp;
    double memper;
    double diskper;
};

// Writes the JSON line in eleven pieces, each the moment it is ready:
// { "mem":"12.0", "cpu": "40.0", "cputemp": "44", "memper": "75.0", "diskper": "63.2" }
Result<void> write_stats_line(int descriptor, const Stats& stats);
