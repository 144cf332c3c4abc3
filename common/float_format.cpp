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

// Writes a count of tenths as digits, a point and the last digit.
char* write_tenths(char* out, std::uint64_t tenths) {
    std::array<char, 24> reversed;
    std::size_t count = 0;
    reversed[count++] = static_cast<char>('0' + tenths % 10);
    reversed[count++] = '.';
    std::uint64_t integer = tenths / 10;
    do {
        reversed[count++] = static_cast<char>('0' + integer % 10);
        integer /= 10;
    } while (integer != 0);
    while (count != 0) *out++ = reversed[--count];
    return out;
}

// The hundredths that the shortest digits of `magnitude` spell, cut (not
// rounded) at the hundredths place, without computing the digits: for
// magnitudes below 2^40 a double's spacing is under 0.01, so at most one
// multiple of 0.01 reads back as it. If one does, it is the shortest
// representation itself; if none does, every decimal that reads back as
// the magnitude lies between the same two hundredths as the magnitude does.
std::uint64_t shortest_hundredths(double magnitude) {
    const auto estimate = static_cast<std::uint64_t>(magnitude * 100.0);
    for (std::uint64_t candidate = estimate == 0 ? 0 : estimate - 1; candidate <= estimate + 1; ++candidate) {
        // Division is correctly rounded: this is the double nearest to
        // candidate / 100, the decimal read back.
        if (static_cast<double>(candidate) / 100.0 == magnitude) return candidate;
    }
    // The product is exact in long double (53 + 7 bits of 64), so this
    // compares the magnitude itself with estimate / 100.
    return static_cast<long double>(magnitude) * 100 < static_cast<long double>(estimate) ? estimate - 1 : estimate;
}

constexpr double fast_path_limit = 1099511627776.0;  // 2^40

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

    if (magnitude < fast_path_limit) {
        const std::uint64_t hundredths = shortest_hundredths(magnitude);
        // Half up on the hundredths digit alone.
        const std::uint64_t tenths = hundredths / 10 + (hundredths % 10 >= 5 ? 1 : 0);
        out = write_tenths(out, tenths);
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
