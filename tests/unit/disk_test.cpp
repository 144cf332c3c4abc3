#include <gtest/gtest.h>

#include <sys/statfs.h>

#include <cstdint>

#include "sysstats/disk.hpp"

namespace {

TEST(DiskUsage, Figures) {
    EXPECT_NEAR(disk_used_percent({4096, 1000, 400, 350}), 63.157894736842, 1e-9);
    EXPECT_EQ(disk_used_percent({4096, 0, 0, 0}), 0.0);
    EXPECT_EQ(disk_used_percent({4096, 1000, 250, 250}), 75.0);
    EXPECT_EQ(disk_used_percent({4096, 1000, 350, 350}), 65.0);  // no reserved blocks: the used share
}

TEST(DiskUsage, MisbehavingFileSystemsGiveSaneFigures) {
    constexpr std::uint64_t top = ~std::uint64_t{0};
    // More free than total blocks: nothing used, not a count wrapped to
    // near 2^64 (which read about 100).
    EXPECT_EQ(disk_used_percent({4096, 1000, 1001, 500}), 0.0);
    // 16 EiB half full: the byte counts pass 64 bits.
    EXPECT_EQ(disk_used_percent({4096, top / 4096, top / 8192, top / 8192 + 1}), 50.0);
    EXPECT_EQ(disk_used_percent({top, top, 0, top}), 50.0);
    EXPECT_EQ(disk_used_percent({top, top, 0, 0}), 100.0);
}

TEST(DiskUsage, ReadsTheFileSystemOrFallsBack) {
    EXPECT_EQ(read_disk_usage("/nonexistent/path"), 3.0);
    // procfs reports no blocks at all: 0.0 shows that statfs answered.
    struct statfs proc {};
    ASSERT_EQ(::statfs("/proc", &proc), 0);
    ASSERT_EQ(proc.f_blocks, 0u);
    EXPECT_EQ(read_disk_usage("/proc"), 0.0);
}

}  // namespace
