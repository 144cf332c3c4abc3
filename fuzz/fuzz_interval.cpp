// The interval argument against a model of its grammar.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sysstats/interval.hpp"
#include "tests/models/decimal_model.hpp"

// Only success and the value are compared; which kind of failure the parser reports is not
// checked. An abort is how a disagreement reaches the fuzzer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const Result<std::uint64_t> parsed = parse_interval(text);

    std::optional<std::uint64_t> expected;
    if (text.size() >= 2) {
        unsigned __int128 unit = 0;
        std::string number;
        // Must be tested before the single letters: "5ms" also ends in 's' and would otherwise
        // leave "5m" as its number.
        if (text.substr(text.size() - 2) == "ms") {
            unit = 1000000;
            number = text.substr(0, text.size() - 2);
        } else if (text.back() == 's' || text.back() == 'm' || text.back() == 'h') {
            unit = text.back() == 's' ? 1000000000ull : text.back() == 'm' ? 60000000000ull : 3600000000000ull;
            number = text.substr(0, text.size() - 1);
        }
        if (unit != 0) {
            const model::Outcome count = model::parse_unsigned(number, "18446744073709551615");
            if (const auto* value = std::get_if<std::uint64_t>(&count)) {
                // A 64-bit count times any of these units fits 128 bits, so the comparison is
                // exact: "5124095h" still fits 64 bits, "5124096h" does not.
                const unsigned __int128 product = static_cast<unsigned __int128>(*value) * unit;
                if (product <= UINT64_MAX) expected = static_cast<std::uint64_t>(product);
            }
        }
    }
    if (static_cast<bool>(parsed) != expected.has_value()) std::abort();
    // The check above has already made sure that both sides hold a value here.
    if (parsed && *parsed != *expected) std::abort();
    return 0;
}
