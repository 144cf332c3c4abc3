/*
 * Splits the text into a number and a unit suffix, then multiplies the number by the suffix's
 * nanoseconds.
 */
#include "sysstats/interval.hpp"

#include "common/decimal.hpp"

Result<std::uint64_t> parse_interval(std::string_view text) {
    if (text.size() < 2) return fail(FailureKind::InvalidFormat);
    std::uint64_t unit = 0;
    std::string_view number;
    // Tested before the single letters: "5ms" also ends in 's' and would leave "5m" as its number.
    if (text.ends_with("ms")) {
        unit = 1'000'000;
        number = text.substr(0, text.size() - 2);
    } else {
        switch (text.back()) {
            case 's': unit = 1'000'000'000; break;
            case 'm': unit = 60'000'000'000; break;
            case 'h': unit = 3'600'000'000'000; break;
            default: return fail(FailureKind::InvalidUnit);
        }
        number = text.substr(0, text.size() - 1);
    }
    const std::uint64_t count = TRY(parse_unsigned_decimal<std::uint64_t>(number));
    std::uint64_t nanoseconds = 0;
    // 5124095h still fits 64 bits; 5124096h does not.
    if (__builtin_mul_overflow(count, unit, &nanoseconds)) return fail(FailureKind::Overflow);
    return nanoseconds;
}
