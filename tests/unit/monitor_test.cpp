/*
 * Checks how parse_vcp_value finds the current value in ddcutil's output, first on made-up lines
 * and then on recorded ones.
 */
#include <gtest/gtest.h>

#include <string>

#include "brightness/monitor.hpp"
#include "fixture_tree.hpp"

namespace {

// Failures are folded into one word, so the tests say that a text is refused but not why.
std::string value(std::string_view output) {
    const auto parsed = parse_vcp_value(output);
    return parsed ? std::to_string(*parsed) : "failure";
}

// The first marker decides, the number must be followed by a comma, and 256 is refused while a
// maximum of 500 does no harm.
TEST(VcpValue, Cases) {
    const struct {
        const char* output;
        const char* expected;
    } cases[] = {
        {"VCP code 0x10 (Brightness  ): current value =    31, max value =   100\n", "31"},
        {"current value = 100, max value = 500", "100"},
        {"current value =    7\t, x", "7"},
        {"current value = 42", "failure"},  // no ',' after the value
        {"current value = 1, current value = 2,", "1"},
        {"current value = 256, max", "failure"},
        {"current value = +5, max", "5"},
        {"current value = , max", "failure"},
        {"current value =5, max", "failure"},  // the marker ends in a blank
        {"no value here", "failure"},
        {"", "failure"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(value(c.output), c.expected);
    }
    std::istringstream lines(ddcutil_fixture("getvcp-10-lines.txt"));
    const char* expected[] = {"31", "50", "58", "78", "100", "100"};
    std::string line;
    for (const char* e : expected) {
        // A missing fixture file reads as empty text and so stops the test here.
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(value(line), e);
    }
}

}  // namespace
