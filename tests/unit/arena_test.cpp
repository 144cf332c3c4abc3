/*
 * Exercises the arena through growth, alignment and refusal, then collect_arguments, which puts
 * its copies into an arena. Each test builds its own arena and asserts whether a result succeeded
 * before reading its value or error.
 */
#include "common/arena.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "common/arguments.hpp"

namespace {

TEST(Arena, GrowsPastItsFirstBlockAndKeepsEveryCopy) {
    alignas(16) std::array<std::byte, 64> first;
    Arena arena(first);
    std::vector<std::string_view> copies;
    for (int i = 0; i < 200; ++i) {
        // Lengths run from 1 to 300: i = 0, 1, 2 give 1, 38 and 75, so the third copy already
        // cannot fit in the 64 bytes.
        const std::string text(static_cast<std::size_t>(i * 37 % 300 + 1), static_cast<char>('a' + i % 26));
        const auto copy = arena.copy(text);
        ASSERT_TRUE(copy);
        copies.push_back(*copy);
    }
    // Compared only after the last copy, so growth that moved or overwrote earlier text would
    // show.
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(copies[static_cast<std::size_t>(i)],
                  std::string(static_cast<std::size_t>(i * 37 % 300 + 1), static_cast<char>('a' + i % 26)));
    }
    const auto aligned = arena.allocate_array<std::uint64_t>(3);
    ASSERT_TRUE(aligned);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(*aligned) % alignof(std::uint64_t), 0u);
}

TEST(Arena, RefusesImpossibleSizes) {
    Arena arena;
    // With a 64-bit size_t this is 2^62 - 1 elements, or 2^65 - 8 bytes, so the byte count itself
    // overflows.
    const auto huge = arena.allocate_array<std::uint64_t>(static_cast<std::size_t>(-1) / 4);
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error(), FailureKind::OutOfMemory);
}

TEST(CollectArguments, CopiesEveryArgumentAsItIs) {
    std::string a0 = "brightness", a1 = "", a2 = " set \t";
    char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
    Arena arena;
    const auto arguments = collect_arguments(arena, 3, argv);
    ASSERT_TRUE(arguments);
    ASSERT_EQ(arguments->size(), 3u);
    EXPECT_EQ((*arguments)[0], "brightness");
    EXPECT_EQ((*arguments)[1], "");
    EXPECT_EQ((*arguments)[2], " set \t");
    a0[0] = 'X';  // a copy, not a view of the process's own strings
    EXPECT_EQ((*arguments)[0], "brightness");
}

}  // namespace
