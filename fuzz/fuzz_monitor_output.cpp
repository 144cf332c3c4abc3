// What brightness parses of ddcutil's output: the detect listing and the
// value of getvcp, against models written line by line on std::string.
// Input: the connector name, a line feed, then the listing; the whole input
// is also read as getvcp output.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "brightness/display_lookup.hpp"
#include "brightness/monitor.hpp"
#include "tests/models/decimal_model.hpp"

namespace {

std::string trim_model(const std::string& line) {
    const char* set = " \t\r\n";
    const std::size_t first = line.find_first_not_of(set);
    if (first == std::string::npos) return "";
    return line.substr(first, line.find_last_not_of(set) - first + 1);
}

std::optional<std::uint8_t> as_u8(const std::string& text) {
    const model::Outcome parsed = model::parse_unsigned(text, "255");
    if (const auto* value = std::get_if<std::uint64_t>(&parsed)) return static_cast<std::uint8_t>(*value);
    return std::nullopt;
}

bool starts(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

std::optional<std::uint8_t> model_lookup(const std::string& listing, const std::string& connector) {
    std::optional<std::uint8_t> current;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = listing.find('\n', start);
        const std::string line = trim_model(listing.substr(start, end == std::string::npos ? std::string::npos : end - start));
        bool examine = true;
        if (starts(line, "Display ")) {
            // A header that does not parse: on to the next line.
            const auto number = as_u8(line.substr(8));
            if (number) current = number;
            examine = number.has_value();
        }
        for (const char* header : {"Invalid display", "Phantom display", "Removed display", "Busy display"})
            if (starts(line, header)) current.reset();
        const bool connector_line = examine && (line.find("DRM connector:") != std::string::npos || line.find("DRM_connector:") != std::string::npos);
        const std::size_t card = line.find("card");
        if (current && connector_line && card != std::string::npos) {
            std::size_t after = card + 4;
            while (after < line.size() && model::is_digit(line[after])) ++after;
            if (after < line.size() && line[after] == '-' && line.substr(after + 1) == connector) return current;
        }
        if (end == std::string::npos) return std::nullopt;
        start = end + 1;
    }
}

std::optional<std::uint8_t> model_vcp(const std::string& output) {
    const std::string marker = "current value = ";
    const std::size_t at = output.find(marker);
    if (at == std::string::npos) return std::nullopt;
    const std::size_t comma = output.find(',', at + marker.size());
    if (comma == std::string::npos) return std::nullopt;
    return as_u8(trim_model(output.substr(at + marker.size(), comma - at - marker.size())));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\n');
    const std::string connector = input.substr(0, split);
    const std::string listing = split == std::string::npos ? "" : input.substr(split + 1);
    if (find_display_in_listing(listing, connector) != model_lookup(listing, connector)) std::abort();

    const Result<std::uint8_t> value = parse_vcp_value(input);
    const std::optional<std::uint8_t> expected = model_vcp(input);
    if (static_cast<bool>(value) != expected.has_value() || (value && *value != *expected)) std::abort();
    return 0;
}
