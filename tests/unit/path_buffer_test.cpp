#include "common/path_buffer.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(PathBuffer, CapacityBytesFitOneMoreIsNoSpaceLeft) {
    PathBuffer<8> path;
    ASSERT_TRUE(path.assign({"/sys", "/abc"}));
    EXPECT_EQ(path.view(), "/sys/abc");
    EXPECT_EQ(std::strlen(path.c_str()), 8u);  // terminated
    EXPECT_EQ(path.append({"d"}).error(), FailureKind::NoSpaceLeft);
    EXPECT_EQ(path.view(), "/sys/abc");  // a refused append changes nothing
    ASSERT_TRUE(path.assign({"/sys"}));
    ASSERT_TRUE(path.append({"/", "x"}));
    EXPECT_EQ(path.view(), "/sys/x");
    EXPECT_EQ(path.assign({"/sys/", "abcd"}).error(), FailureKind::NoSpaceLeft);
    EXPECT_EQ(path.view(), "");  // a refused assign leaves it empty, never a stale path
    ASSERT_TRUE(path.assign({}));
    EXPECT_EQ(std::string(path.c_str()), "");
}

}  // namespace
