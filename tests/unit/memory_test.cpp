/*
 * Feeds meminfo text to parse_memory_usage and compares the used amount and percentage, joined
 * into one string, or the failure's name.
 */
#include <gtest/gtest.h>

#include <string>

#include "sysstats/memory.hpp"

namespace {

// Used is total less available: 16000000 - 4000000 kB gives 12 million kB and 75 %. Without
// MemAvailable the whole total counts as used. With two MemTotal lines the second value is taken,
// and the MemAvailable after them has no effect.
TEST(MemoryUsage, Cases) {
    const struct {
        const char* data;
        const char* expected;  // mem/memper or the failure
    } cases[] = {
        {"MemTotal:       16000000 kB\nMemFree:          100 kB\nMemAvailable:    4000000 kB\n", "12.000000/75.000000"},
        {"MemTotal:       16000000 kB\nMemFree:          100 kB\n", "16.000000/100.000000"},
        {"MemTotal:\nMemAvailable: 5 kB\n", "0.000000/0.000000"},  // more available than total counts as none used
        {"MemTotal: 12a4 kB\n", "InvalidCharacter"},
        {"MemTotal: 99999999999999999999 kB\n", "Overflow"},
        {"MemTotal: 100 kB\nMemTotal: 200 kB\nMemAvailable: 50 kB\n", "0.000200/100.000000"},
        {"MemAvailable: 50 kB\nMemTotal: 200 kB\n", "0.000150/75.000000"},
        {"", "0.000000/0.000000"},
        {"MemTotal: 200", "0.000200/100.000000"},  // a line cut short by the read
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        const auto usage = parse_memory_usage(c.data);
        // to_string writes six decimals, so 150 kB appears as 0.000150.
        const std::string text = usage ? std::to_string(usage->used_millions_kb) + "/" + std::to_string(usage->used_percent)
                                       : std::string(failure_name(usage.error()));
        EXPECT_EQ(text, c.expected);
    }
}

}  // namespace
