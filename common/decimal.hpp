// Decimal text to integers and back, by hand: strtoul and sscanf accept
// blanks, signs and radix prefixes and depend on the locale.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string_view>
#include <type_traits>

#include "common/failure.hpp"

namespace decimal_detail {
Result<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t maximum);
}

// Base-10 text to an unsigned integer of the width of T (8, 32 or 64 bits).
// Grammar: an optional "+"; digits with "_" allowed anywhere except first or
// last; "-" only before a value of zero. Blanks, radix prefixes and trailing
// bytes are refused. The first problem met from the left decides between
// InvalidCharacter and Overflow.
template <class T>
Result<T> parse_unsigned_decimal(std::string_view text) {
    static_assert(std::is_unsigned_v<T>);
    const auto value = decimal_detail::parse_unsigned(text, std::numeric_limits<T>::max());
    if (!value) return fail(value.error());
    return static_cast<T>(*value);
}

// Decimal text to a signed 32-bit integer: an optional sign, then digits with
// "_" allowed between digits (not right after the sign, first or last).
Result<std::int32_t> parse_signed_decimal(std::string_view text);

// Room for any 64-bit integer in decimal: 19 digits and a sign, or 20 digits.
class DecimalText {
public:
    std::string_view view() const { return {digits_.data() + start_, digits_.size() - start_}; }

private:
    friend DecimalText format_decimal_integer(std::int64_t value);
    friend DecimalText format_decimal_integer(std::uint64_t value);
    std::array<char, 20> digits_;
    std::size_t start_ = 20;
};

// Plain decimal digits of the magnitude, without leading zeros ("0" for
// zero), "-" in front of a negative value; no "+", no padding.
DecimalText format_decimal_integer(std::int64_t value);
DecimalText format_decimal_integer(std::uint64_t value);
inline DecimalText format_decimal_integer(std::int32_t value) { return format_decimal_integer(std::int64_t{value}); }
inline DecimalText format_decimal_integer(std::uint32_t value) { return format_decimal_integer(std::uint64_t{value}); }
inline DecimalText format_decimal_integer(std::uint8_t value) { return format_decimal_integer(std::uint64_t{value}); }
