/*
 * Checks integer parsing, integer formatting and trimming by comparing text with text. For the
 * parsers, outcome turns a result into its decimal digits or its failure name, so one expected
 * column serves accepted and refused input alike. The format and trim checks compare the returned
 * views directly. The tests share no state and can run in any order.
 */
#include "common/decimal.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "common/text.hpp"
#include "outcome.hpp"

namespace {

// Expected outcome of a parse: a value, or the failure's name.
struct Case {
    // Views a string literal in the tables below, so nothing else has to keep the text alive.
    std::string_view text;
    std::string expected;  // decimal value, or the failure name
};

// Eight bits bring the limit within three digits, which makes the order of failures easy to trace:
// "999a" passes 255 at its third digit and overflows before the letter is reached, while "2a99"
// meets the letter first. A minus sign is accepted for zero alone, so "-1" is out of range and not
// malformed. Underscores may stand between digits, even doubled, but not at either end or next to
// the sign.
TEST(ParseUnsignedDecimal, EightBits) {
    const Case cases[] = {
        {"007", "7"}, {"+5", "5"}, {"1_0", "10"}, {"-0", "0"}, {"255", "255"}, {"0", "0"},
        {"1__0", "10"}, {"-0_0", "0"}, {"-000", "0"}, {"+0", "0"},
        {"256", "Overflow"}, {"-1", "Overflow"}, {"-01", "Overflow"}, {"1000", "Overflow"},
        {"5%", "InvalidCharacter"}, {"_5", "InvalidCharacter"}, {"5_", "InvalidCharacter"},
        {"", "InvalidCharacter"}, {"+", "InvalidCharacter"}, {"-", "InvalidCharacter"},
        {"-_0", "InvalidCharacter"}, {"-0_", "InvalidCharacter"}, {"-0x", "InvalidCharacter"},
        {"+_5", "InvalidCharacter"}, {"++5", "InvalidCharacter"}, {"+-5", "InvalidCharacter"},
        {" 5", "InvalidCharacter"}, {"5 ", "InvalidCharacter"}, {"0x10", "InvalidCharacter"},
        {"1 0", "InvalidCharacter"}, {"-a1", "InvalidCharacter"},
        // The first problem from the left decides.
        {"999a", "Overflow"}, {"2a99", "InvalidCharacter"}, {"-0a1", "InvalidCharacter"}, {"-01a", "Overflow"},
    };
    for (const Case& c : cases) {
        // Names the input in a failure message, as the assertion is the same source line for each
        // row.
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(outcome(parse_unsigned_decimal<std::uint8_t>(c.text)), c.expected);
    }
}

TEST(ParseUnsignedDecimal, ThirtyTwoAndSixtyFourBits) {
    EXPECT_EQ(outcome(parse_unsigned_decimal<std::uint32_t>("4294967295")), "4294967295");
    EXPECT_EQ(outcome(parse_unsigned_decimal<std::uint32_t>("4294967296")), "Overflow");
    EXPECT_EQ(outcome(parse_unsigned_decimal<std::uint32_t>("4_294_967_295")), "4294967295");
    EXPECT_EQ(outcome(parse_unsigned_decimal<std::uint64_t>("18446744073709551615")), "18446744073709551615");
    // Here the last multiplication by ten still fits and adding the 6 overflows; with twenty nines
    // the multiplication itself no longer fits.
    EXPECT_EQ(outcome(parse_unsigned_decimal<std::uint64_t>("18446744073709551616")), "Overflow");
    EXPECT_EQ(outcome(parse_unsigned_decimal<std::uint64_t>("99999999999999999999")), "Overflow");
    // The magnitude is 2^64, which would wrap to 0 in 64 bits and could then pass for the accepted
    // "-0".
    EXPECT_EQ(outcome(parse_unsigned_decimal<std::uint64_t>("-18446744073709551616")), "Overflow");
}

// The range is that of 32 bits and is lopsided: -2147483648 fits although 2147483648 does not. A
// trailing blank or carriage return is refused, so callers have to trim first.
TEST(ParseSignedDecimal, Cases) {
    const Case cases[] = {
        {"0", "0"}, {"45000", "45000"}, {"+45000", "45000"}, {"-5500", "-5500"}, {"1_000", "1000"},
        {"2147483647", "2147483647"}, {"-2147483648", "-2147483648"},
        {"2147483648", "Overflow"}, {"-2147483649", "Overflow"}, {"99999999999", "Overflow"},
        {"", "InvalidCharacter"}, {"-", "InvalidCharacter"}, {"+", "InvalidCharacter"},
        {"-_5", "InvalidCharacter"}, {"_5", "InvalidCharacter"}, {"5_", "InvalidCharacter"},
        {"45000 ", "InvalidCharacter"}, {"45000\r", "InvalidCharacter"}, {"4a", "InvalidCharacter"},
        {"--5", "InvalidCharacter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(outcome(parse_signed_decimal(c.text)), c.expected);
    }
}

TEST(FormatDecimalInteger, Cases) {
    EXPECT_EQ(format_decimal_integer(std::int64_t{0}).view(), "0");
    // std::uint8_t is normally a character type, so this shows that the number is written and not
    // the character with code 7.
    EXPECT_EQ(format_decimal_integer(std::uint8_t{7}).view(), "7");
    EXPECT_EQ(format_decimal_integer(std::uint8_t{255}).view(), "255");
    EXPECT_EQ(format_decimal_integer(std::int32_t{-5}).view(), "-5");
    // The lowest value has no positive counterpart in its own type, so plain negation before
    // taking digits would overflow.
    EXPECT_EQ(format_decimal_integer(std::numeric_limits<std::int32_t>::min()).view(), "-2147483648");
    EXPECT_EQ(format_decimal_integer(std::numeric_limits<std::uint32_t>::max()).view(), "4294967295");
    EXPECT_EQ(format_decimal_integer(std::numeric_limits<std::int64_t>::min()).view(), "-9223372036854775808");
    EXPECT_EQ(format_decimal_integer(std::numeric_limits<std::uint64_t>::max()).view(), "18446744073709551615");
}

// The second argument is the set of characters to strip, and stripping stops at the first other
// character from each end: with line_feed alone the blank in "127 \n" stays.
TEST(Trim, Cases) {
    EXPECT_EQ(trim("\n127\n", line_feed), "127");
    EXPECT_EQ(trim("127 \n", line_feed), "127 ");
    EXPECT_EQ(trim("\n\n", line_feed), "");
    EXPECT_EQ(trim("", line_feed), "");
    EXPECT_EQ(trim(" \t 31 \r\n", blanks_and_line_ends), "31");
    EXPECT_EQ(trim("a b", blanks_and_line_ends), "a b");
}

}  // namespace
