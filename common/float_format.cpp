#include "common/float_format.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace {

// Reads the exponent after 'e' in the output of std::to_chars.
int parse_exponent(const char* first, const char* last) {
    bool negative = false;
    if (first != last && (*first == '+' || *first == '-')) negative = *first++ == '-';
    int exponent = 0;
    for (; first != last; ++first) exponent = exponent * 10 + (*first - '0');
    return negative ? -exponent : exponent;
}

}  // namespace

OneDecimalText format_one_decimal(double value) {
    OneDecimalText text;
    char* out = text.bytes_.data();
    if (std::signbit(value)) *out++ = '-';
    const double magnitude = std::fabs(value);
    if (!std::isfinite(magnitude)) {
        // Callers guard their divisions; this only keeps the text sane.
        for (const char byte : std::string_view(std::isnan(magnitude) ? "nan" : "inf")) *out++ = byte;
        text.length_ = static_cast<std::size_t>(out - text.bytes_.data());
        return text;
    }

    // Shortest round-trip digits in scientific form: "d.ddde+XX". With the
    // format given, to_chars never picks fixed notation on its own.
    std::array<char, 32> scientific;
    const auto converted = std::to_chars(scientific.begin(), scientific.end(), magnitude, std::chars_format::scientific);
    const char* const end = converted.ptr;
    const char* mark = scientific.begin();
    while (mark != end && *mark != 'e') ++mark;
    std::array<char, 17> digits;  // a double never needs more than 17
    int digit_count = 0;
    for (const char* at = scientific.begin(); at != mark; ++at) {
        if (*at != '.') digits[static_cast<std::size_t>(digit_count++)] = *at;
    }
    const int exponent = mark != end ? parse_exponent(mark + 1, end) : 0;

    // The value is 0.d1d2d3... × 10^point: digit i (from 0) stands for
    // 10^(point-1-i). Digits outside the string are zeros.
    const int point = exponent + 1;
    auto digit_at = [&](int index) -> char {
        return index >= 0 && index < digit_count ? digits[static_cast<std::size_t>(index)] : '0';
    };

    // Integer digits and the tenths digit, then half up on the hundredths.
    char* const first_digit = out;
    const int integer_digits = point > 0 ? point : 0;
    if (integer_digits == 0) *out++ = '0';
    for (int i = 0; i < integer_digits; ++i) *out++ = digit_at(i);
    *out++ = digit_at(point);
    if (digit_at(point + 1) >= '5') {
        char* at = out;
        for (;;) {
            if (at == first_digit) {
                // Carried past the leading digit: shift right and lead with 1.
                for (char* move = out; move != first_digit; --move) *move = *(move - 1);
                *first_digit = '1';
                ++out;
                break;
            }
            --at;
            if (*at != '9') {
                ++*at;
                break;
            }
            *at = '0';
        }
    }
    // Place the point before the last digit.
    const char tenths = *(out - 1);
    *(out - 1) = '.';
    *out++ = tenths;
    text.length_ = static_cast<std::size_t>(out - text.bytes_.data());
    return text;
}
