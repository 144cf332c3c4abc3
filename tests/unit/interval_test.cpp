/*
 * Runs parse_interval over a table of texts and compares the nanoseconds, or the failure's name,
 * in the text form outcome gives.
 */
#include <gtest/gtest.h>

#include "outcome.hpp"
#include "sysstats/interval.hpp"

namespace {

// The last two cases sit on either side of the 64-bit limit: 18446744073 s is 18446744073000000000
// ns, below 18446744073709551615, and one second more passes it.
TEST(ParseInterval, Cases) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"10s", "10000000000"}, {"2m", "120000000000"}, {"1h", "3600000000000"}, {"250ms", "250000000"},
        {"0s", "0"}, {"-0s", "0"}, {"+5s", "5000000000"}, {"1_000ms", "1000000000"}, {"0ms", "0"},
        {"5", "InvalidFormat"}, {"s", "InvalidFormat"}, {"", "InvalidFormat"}, {"ms", "InvalidCharacter"},
        {"1.5s", "InvalidCharacter"}, {"5x", "InvalidUnit"}, {"-5s", "Overflow"}, {"5 s", "InvalidCharacter"},
        {"5S", "InvalidUnit"}, {"18446744073709551615ms", "Overflow"},  // the product does not fit 64 bits
        {"18446744073s", "18446744073000000000"}, {"18446744074s", "Overflow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(outcome(parse_interval(c.text)), c.expected);
    }
}

}  // namespace
