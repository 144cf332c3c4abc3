#include "sysstats/disk.hpp"

#include <sys/statfs.h>

#include <cerrno>

double disk_used_percent(const DiskBlocks& blocks) {
    const std::uint64_t used_blocks = blocks.blocks - blocks.free;
    const std::uint64_t used_bytes = used_blocks * blocks.block_size;
    const std::uint64_t usable_bytes = (used_blocks + blocks.available) * blocks.block_size;
    if (usable_bytes == 0) return 0.0;
    return static_cast<double>(used_bytes) / static_cast<double>(usable_bytes) * 100.0;
}

double read_disk_usage(const char* path) {
    struct statfs status {};
    int result = 0;
    // An interrupted call says nothing about the file system: ask again.
    while ((result = ::statfs(path, &status)) != 0 && errno == EINTR) {
    }
    if (result != 0) return disk_fallback_percent;
    return disk_used_percent(DiskBlocks{
        .block_size = static_cast<std::uint64_t>(status.f_bsize),
        .blocks = status.f_blocks,
        .free = status.f_bfree,
        .available = status.f_bavail,
    });
}
