// Slow, plainly written models of the decimal grammar, for differential
// fuzzing: they restate the rules on std::string without the parser's
// single-pass structure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace model {

struct Invalid {};
struct TooLarge {};
using Outcome = std::variant<std::uint64_t, Invalid, TooLarge>;

inline std::string strip_leading_zeros(const std::string& digits) {
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? "0" : digits.substr(first);
}

// Compares two digit strings as numbers.
inline bool greater(const std::string& a, const std::string& b) {
    const std::string x = strip_leading_zeros(a), y = strip_leading_zeros(b);
    return x.size() != y.size() ? x.size() > y.size() : x > y;
}

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The digit part (after any sign): since every digit only makes the value
// grow, the value passes the limit somewhere left of the first stray byte
// exactly when all the digits before that byte, read as one number, do.
inline Outcome digit_part(const std::string& text, const std::string& limit) {
    if (text.empty() || text.front() == '_' || text.back() == '_') return Invalid{};
    std::string digits;
    std::size_t at = 0;
    for (; at < text.size(); ++at) {
        if (text[at] == '_') continue;
        if (!is_digit(text[at])) break;
        digits += text[at];
    }
    if (greater(digits, limit)) return TooLarge{};
    if (at != text.size()) return Invalid{};
    return std::stoull(strip_leading_zeros(digits));
}

inline Outcome parse_unsigned(const std::string& text, const std::string& limit) {
    if (text.empty()) return Invalid{};
    if (text[0] == '-') {
        if (text.size() == 1 || text[1] == '_' || text.back() == '_') return Invalid{};
        const std::size_t other = text.find_first_not_of("0_", 1);
        if (other == std::string::npos) return std::uint64_t{0};
        return text[other] >= '1' && text[other] <= '9' ? Outcome(TooLarge{}) : Outcome(Invalid{});
    }
    return digit_part(text[0] == '+' ? text.substr(1) : text, limit);
}

// Signed 32-bit; the value of a negative text is returned as its magnitude
// with `negative` set.
struct SignedOutcome {
    Outcome magnitude;
    bool negative;
};

inline SignedOutcome parse_signed(const std::string& text) {
    bool negative = false;
    std::string rest = text;
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
        negative = rest[0] == '-';
        rest = rest.substr(1);
    }
    return {digit_part(rest, negative ? "2147483648" : "2147483647"), negative};
}

}  // namespace model
