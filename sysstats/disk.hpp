#pragma once

#include <cstdint>

inline constexpr const char* root_path = "/";
inline constexpr double disk_fallback_percent = 3.0;

struct DiskBlocks {
    std::uint64_t block_size;
    std::uint64_t blocks;
    std::uint64_t free;
    std::uint64_t available;  // free to unprivileged users
};

// Used space against what an unprivileged user could have: blocks reserved
// for the superuser count on neither side. 0.0 for an empty file system.
double disk_used_percent(const DiskBlocks& blocks);

// The figure for the file system at `path`; 3.0 when statfs fails. Never fails.
double read_disk_usage(const char* path = root_path);
