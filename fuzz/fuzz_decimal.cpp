// The decimal parsers at every width against the model of their grammar.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/decimal.hpp"
#include "tests/models/decimal_model.hpp"

namespace {

// limit must spell the largest value of T, since the model learns the width only from it. A number
// must match in value, a too large one must fail as Overflow, and the remaining outcome as
// InvalidCharacter.
template <class T>
void compare_unsigned(const std::string& text, const char* limit) {
    const Result<T> parsed = parse_unsigned_decimal<T>(text);
    const model::Outcome expected = model::parse_unsigned(text, limit);
    if (const auto* value = std::get_if<std::uint64_t>(&expected)) {
        if (!parsed || *parsed != *value) std::abort();
    } else if (std::holds_alternative<model::TooLarge>(expected)) {
        if (parsed || parsed.error() != FailureKind::Overflow) std::abort();
    } else if (parsed || parsed.error() != FailureKind::InvalidCharacter) {
        std::abort();
    }
}

void compare_signed(const std::string& text) {
    const Result<std::int32_t> parsed = parse_signed_decimal(text);
    const model::SignedOutcome expected = model::parse_signed(text);
    if (const auto* value = std::get_if<std::uint64_t>(&expected.magnitude)) {
        // The model gives sign and magnitude apart. Joining them in 64 bits keeps the lowest value
        // exact: 2147483648 does not fit std::int32_t, but its negation does.
        const std::int64_t signed_value = expected.negative ? -static_cast<std::int64_t>(*value) : static_cast<std::int64_t>(*value);
        if (!parsed || *parsed != signed_value) std::abort();
    } else if (std::holds_alternative<model::TooLarge>(expected.magnitude)) {
        if (parsed || parsed.error() != FailureKind::Overflow) std::abort();
    } else if (parsed || parsed.error() != FailureKind::InvalidCharacter) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built with the length, so zero bytes inside the input reach the parsers too.
    const std::string text(reinterpret_cast<const char*>(data), size);
    // One text can end differently by width: 300 is too large for 8 bits but fits 32 and 64.
    compare_unsigned<std::uint8_t>(text, "255");
    compare_unsigned<std::uint32_t>(text, "4294967295");
    compare_unsigned<std::uint64_t>(text, "18446744073709551615");
    compare_signed(text);
    return 0;
}
