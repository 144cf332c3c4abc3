/*
 * Walks a detect listing line by line, carrying the current display and the block's bus from one
 * line to the next, so that a connector line comes out with what the lines above it gave. Lines
 * are views into the listing, which must outlive them. The bus parsers at the end serve this walk,
 * and kernel_bus.cpp uses parse_i2c_bus_name on sysfs entries.
 */
#include "brightness/listing_cursor.hpp"

#include <algorithm>

#include "brightness/connector_name.hpp"
#include "common/decimal.hpp"
#include "common/text.hpp"

namespace {

bool heads_unusable_block(std::string_view line) {
    for (const std::string_view header :
         {"Invalid display", "Phantom display", "Removed display", "Busy display", "DDC_disabled"}) {
        if (line.starts_with(header)) return true;
    }
    return false;
}

// "DRM connector:", or "DRM_connector:" as ddcutil spells it from 2.2.1 on.
bool is_drm_connector_line(std::string_view line) {
    return line.find("DRM connector:") != std::string_view::npos || line.find("DRM_connector:") != std::string_view::npos;
}

}  // namespace

std::optional<ListingLine> ListingCursor::next() {
    if (ended_) return std::nullopt;
    const std::size_t line_end = rest_.find('\n');
    ListingLine line{.text = trim(rest_.substr(0, line_end), blanks_and_line_ends)};
    // Text after the last line feed still counts as a line, even when empty: "a\n" yields "a",
    // then "", and only the third call returns no value.
    ended_ = line_end == std::string_view::npos;
    rest_.remove_prefix(ended_ ? rest_.size() : line_end + 1);
    const bool display_header = line.text.starts_with("Display ");
    line.header = display_header || heads_unusable_block(line.text);
    // Cleared at each header, or a block without a bus line would inherit the previous block's
    // bus.
    if (line.header) bus_.reset();
    // A "Display" header whose number does not read leaves the current
    // display as it was, and the rest of its line is not looked at.
    bool examined = true;
    if (display_header) {
        const auto number = parse_unsigned_decimal<std::uint8_t>(line.text.substr(8));
        if (number) display_ = *number;
        has_display_ |= number.has_value();
        examined = number.has_value();
    } else if (line.header) {
        has_display_ = false;
    }
    // The first bus that parses holds for the block; a malformed bus line leaves room for a later
    // one.
    if (!bus_) bus_ = parse_i2c_bus_line(line.text);
    line.block_bus = bus_;
    if (examined && has_display_) line.display = display_;
    if (is_drm_connector_line(line.text)) {
        line.connector = text_after_card_prefix(line.text);
        if (line.connector) line.drm_connector = line.text.substr(line.text.find("card"));
    }
    return line;
}

std::optional<std::uint32_t> parse_i2c_bus_line(std::string_view line) {
    constexpr std::string_view label = "I2C bus:";
    constexpr std::string_view device = "/dev/";
    if (!line.starts_with(label)) return std::nullopt;
    line.remove_prefix(label.size());
    // With nothing after the label the search gives npos, which remove_prefix must not receive;
    // the minimum cuts it to the text's length.
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    if (!line.starts_with(device)) return std::nullopt;
    return parse_i2c_bus_name(line.substr(device.size()));
}

std::optional<std::uint32_t> parse_i2c_bus_name(std::string_view name) {
    constexpr std::string_view prefix = "i2c-";
    if (!name.starts_with(prefix)) return std::nullopt;
    const std::string_view digits = name.substr(prefix.size());
    // Digits only: the number parser would also take "+" and "_".
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    // "i2c-6" gives 6; digits too large for 32 bits give no value.
    const auto bus = parse_unsigned_decimal<std::uint32_t>(digits);
    if (!bus) return std::nullopt;
    return *bus;
}
