#include "common/decimal.hpp"

namespace {

// Reads a text of 1 to 19 plain digits, which cannot overflow 64 bits, into
// `value`; false for anything else (a sign, "_", another byte, more
// digits), which then takes the general path.
[[gnu::always_inline]] inline bool read_plain_digits(std::string_view text, std::uint64_t& value) {
    if (text.empty() || text.size() > 19) return false;
    std::uint64_t sum = 0;
    std::size_t at = 0;
    for (; at < text.size(); ++at) {
        const auto digit = static_cast<unsigned char>(text[at] - '0');
        if (digit > 9) break;
        sum = sum * 10 + digit;
    }
    value = sum;
    return at == text.size();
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
    // The common case, the counters of /proc in every cycle.
    if (std::uint64_t value = 0; read_plain_digits(text, value)) {
        if (value > maximum) return fail(FailureKind::Overflow);
        return value;
    }
    if (text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '_' || text.back() == '_') return fail(FailureKind::InvalidCharacter);
    std::uint64_t value = 0;
    for (const char byte : text) {
        if (byte == '_') continue;
        const auto digit = static_cast<unsigned char>(byte - '0');
        if (digit > 9) return fail(FailureKind::InvalidCharacter);
        // value × 10 + digit, refused as soon as it passes the width.
        if (__builtin_mul_overflow(value, 10u, &value) || __builtin_add_overflow(value, digit, &value) || value > maximum)
            return fail(FailureKind::Overflow);
    }
    return value;
}

Result<std::int32_t> parse_signed_decimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() == '_' || text.back() == '_') return fail(FailureKind::InvalidCharacter);
    // The common case, sensor readings: nine plain digits or fewer cannot
    // leave the 32-bit range.
    if (std::uint64_t value = 0; text.size() <= 9 && read_plain_digits(text, value)) {
        const auto magnitude = static_cast<std::int32_t>(value);
        return negative ? -magnitude : magnitude;
    }
    // Accumulated as a magnitude in 64 bits; the limit differs by one between
    // the two signs, so -2147483648 is accepted and 2147483648 is not.
    const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
    std::int64_t magnitude = 0;
    for (const char byte : text) {
        if (byte == '_') continue;
        const auto digit = static_cast<unsigned char>(byte - '0');
        if (digit > 9) return fail(FailureKind::InvalidCharacter);
        magnitude = magnitude * 10 + digit;
        if (magnitude > limit) return fail(FailureKind::Overflow);
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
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
