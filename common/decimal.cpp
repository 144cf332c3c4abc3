#include "common/decimal.hpp"

namespace {

// Digits with "_" passed over wherever they stand, accumulated into a
// magnitude that must not pass `maximum`. The first byte that is neither a
// digit nor "_" is InvalidCharacter; a magnitude past the maximum is
// Overflow, whichever comes first from the left. The callers have checked
// the placement of "_" at the ends.
Result<std::uint64_t> accumulate_digits(std::string_view digits, std::uint64_t maximum) {
    std::uint64_t value = 0;
    for (const char byte : digits) {
        if (byte == '_') continue;
        const auto digit = static_cast<unsigned char>(byte - '0');
        if (digit > 9) return fail(FailureKind::InvalidCharacter);
        if (value > (maximum - digit) / 10) return fail(FailureKind::Overflow);
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

Result<std::uint64_t> decimal_detail::parse_unsigned(std::string_view text, std::uint64_t maximum) {
    if (text.empty()) return fail(FailureKind::InvalidCharacter);
    if (text.front() == '-') {
        // A negative sign is allowed only for zero; any non-zero digit means
        // a value below the range.
        if (text.size() == 1 || text[1] == '_' || text.back() == '_') return fail(FailureKind::InvalidCharacter);
        for (const char byte : text.substr(1)) {
            if (byte == '0' || byte == '_') continue;
            return fail(byte >= '1' && byte <= '9' ? FailureKind::Overflow : FailureKind::InvalidCharacter);
        }
        return std::uint64_t{0};
    }
    if (text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '_' || text.back() == '_') return fail(FailureKind::InvalidCharacter);
    return accumulate_digits(text, maximum);
}

Result<std::int32_t> parse_signed_decimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() == '_' || text.back() == '_') return fail(FailureKind::InvalidCharacter);
    // The magnitude's limit differs by one between the two signs, so
    // -2147483648 is accepted and 2147483648 is not.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
    const std::uint64_t magnitude = TRY(accumulate_digits(text, limit));
    return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude));
}

DecimalText format_decimal_integer(std::uint64_t value) {
    DecimalText text;
    do {
        text.digits_[--text.start_] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return text;
}

DecimalText format_decimal_integer(std::int64_t value) {
    // The magnitude is taken in unsigned arithmetic, where the most negative
    // value has one too.
    const bool negative = value < 0;
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    DecimalText text = format_decimal_integer(magnitude);
    if (negative) text.digits_[--text.start_] = '-';
    return text;
}
