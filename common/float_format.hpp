// Floats as text with exactly one digit after the point.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

class OneDecimalText {
public:
    std::string_view view() const { return {bytes_.data(), length_}; }

private:
    friend OneDecimalText format_one_decimal(double value);
    // "-", 309 integer digits, ".", one digit; a carry can add one digit.
    std::array<char, 320> bytes_;
    std::size_t length_ = 0;
};

// Decimal notation with one fractional digit. The rounding works on the
// value's shortest round-trip digits, half up at the hundredths place (so
// 0.25 gives 0.3 and the double nearest 12.35 gives 12.4), never on the
// exact binary value. "-" whenever the sign bit is set, negative zero
// included. Large values are written out in full, never with an exponent.
OneDecimalText format_one_decimal(double value);
