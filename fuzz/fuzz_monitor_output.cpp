// What brightness parses of ddcutil's output: the detect listing and the
// value of getvcp, against models written from the rules on std::string,
// with regular expressions where the code scans by hand.
// Input: the connector name, a line feed, then the listing; the whole input
// is also read as getvcp output.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <vector>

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

// The lookup as its rules read, in two passes over std::string: first every
// trimmed line is classified (a header with its number or without one, an
// unusable header, a connector line with its connector), then the blocks
// are walked. The connector comes from a regular expression matched at the
// first "card" of the line.
struct ListingLine {
    enum class Kind { header, bad_header, unusable_header, connector, bus, other } kind;
    std::optional<std::uint8_t> number;  // of a header
    std::string connector;               // of a connector line
    std::uint32_t bus = 0;               // of a bus line
};

std::optional<std::uint32_t> as_bus(const std::string& line) {
    static const std::regex bus_line("I2C bus:[ \t]*/dev/i2c-([0-9]+)");
    std::smatch match;
    if (!std::regex_match(line, match, bus_line)) return std::nullopt;
    const model::Outcome parsed = model::parse_unsigned(match[1].str(), "4294967295");
    if (const auto* value = std::get_if<std::uint64_t>(&parsed)) return static_cast<std::uint32_t>(*value);
    return std::nullopt;
}

ListingLine classify(const std::string& line) {
    // [\\s\\S]: any byte, a carriage return inside a line included.
    static const std::regex unusable("((Invalid|Phantom|Removed|Busy) display|DDC_disabled)[\\s\\S]*");
    static const std::regex card_connector("card[0-9]*-([\\s\\S]*)");
    if (starts(line, "Display ")) {
        const auto number = as_u8(line.substr(8));
        return {number ? ListingLine::Kind::header : ListingLine::Kind::bad_header, number, ""};
    }
    if (std::regex_match(line, unusable)) return {ListingLine::Kind::unusable_header, std::nullopt, ""};
    if (const auto bus = as_bus(line)) return {ListingLine::Kind::bus, std::nullopt, "", *bus};
    if (line.find("DRM connector:") == std::string::npos && line.find("DRM_connector:") == std::string::npos)
        return {ListingLine::Kind::other, std::nullopt, ""};
    const std::size_t card = line.find("card");
    std::smatch match;
    const std::string from_card = card == std::string::npos ? "" : line.substr(card);
    if (card == std::string::npos || !std::regex_match(from_card, match, card_connector))
        return {ListingLine::Kind::other, std::nullopt, ""};
    return {ListingLine::Kind::connector, std::nullopt, match[1].str()};
}

std::optional<ListedDisplay> model_lookup(const std::string& listing, const std::string& connector) {
    std::vector<ListingLine> lines;
    std::string piece;
    // Every line feed ends a line; the piece after the last one is a line too.
    for (const char byte : listing + "\n") {
        if (byte != '\n') {
            piece += byte;
            continue;
        }
        lines.push_back(classify(trim_model(piece)));
        piece.clear();
    }
    // The first matching connector line, then the first bus line of its
    // block: the lines between the headers before and after it.
    std::optional<std::uint8_t> current;
    std::size_t matched = lines.size();
    for (std::size_t i = 0; i < lines.size() && matched == lines.size(); ++i) {
        switch (lines[i].kind) {
            case ListingLine::Kind::header: current = lines[i].number; break;
            case ListingLine::Kind::unusable_header: current.reset(); break;
            case ListingLine::Kind::connector:
                if (current && lines[i].connector == connector) matched = i;
                break;
            default: break;
        }
    }
    if (matched == lines.size()) return std::nullopt;
    const auto is_header = [](const ListingLine& line) {
        return line.kind == ListingLine::Kind::header || line.kind == ListingLine::Kind::bad_header ||
               line.kind == ListingLine::Kind::unusable_header;
    };
    std::size_t first = matched;
    while (first > 0 && !is_header(lines[first])) --first;
    for (std::size_t i = first; i < lines.size() && (i == first || !is_header(lines[i])); ++i) {
        if (lines[i].kind == ListingLine::Kind::bus) return ListedDisplay{*current, lines[i].bus, {}};
    }
    return ListedDisplay{*current, std::nullopt, {}};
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
    const std::optional<ListedDisplay> found = find_display_in_listing(listing, connector);
    const std::optional<ListedDisplay> modelled = model_lookup(listing, connector);
    if (found.has_value() != modelled.has_value()) std::abort();
    if (found) {
        if (found->number != modelled->number || found->i2c_bus != modelled->i2c_bus) std::abort();
        // The connector as the line names it: "card", digits, "-", then the
        // connector asked for, to the end of the line.
        const std::string_view named = found->drm_connector;
        if (!named.starts_with("card") || !named.ends_with("-" + connector)) std::abort();
        if (named.find_first_not_of("0123456789", 4) != named.size() - connector.size() - 1) std::abort();
    }

    const Result<std::uint8_t> value = parse_vcp_value(input);
    const std::optional<std::uint8_t> expected = model_vcp(input);
    if (static_cast<bool>(value) != expected.has_value() || (value && *value != *expected)) std::abort();
    return 0;
}
