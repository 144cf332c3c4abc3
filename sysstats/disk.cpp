#include "sysstats/disk.hpp"

#include "common/io.hpp"

double disk_used_percent(const DiskBlocks& blocks) {
    // A file system that reports more free blocks than it has counts none
    // as used, rather than a count wrapped around to near 2^64. The sums and
    // products are formed in 128 bits, so a figure that fits 64 bits is
    // computed exactly as before and a larger one no longer wraps.
    using Wide = unsigned __int128;
    const Wide used_blocks = blocks.free > blocks.blocks ? 0 : blocks.blocks - blocks.free;
    const Wide usable_blocks = used_blocks + blocks.available;
    const Wide used_bytes = used_blocks * blocks.block_size;  // below 2^128
    Wide usable_bytes = 0;
    if (__builtin_mul_overflow(usable_blocks, Wide{blocks.block_size}, &usable_bytes)) {
        // Past 2^128 bytes: the block size cancels out of the share.
        return static_cast<double>(used_blocks) / static_cast<double>(usable_blocks) * 100.0;
    }
    if (usable_bytes == 0) return 0.0;
    return static_cast<double>(used_bytes) / static_cast<double>(usable_bytes) * 100.0;
}

double read_disk_usage(const char* path) {
    const auto status = file_system_status(path);
    if (!status) return disk_fallback_percent;
    return disk_used_percent(DiskBlocks{
        .block_size = static_cast<std::uint64_t>(status->f_bsize),
        .blocks = status->f_blocks,
        .free = status->f_bfree,
        .available = status->f_bavail,
    });
}
