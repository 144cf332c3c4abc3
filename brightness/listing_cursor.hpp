// The lines of a detect listing as a request reads them: one at a time,
// trimmed, each with what brightness makes of it. brightness finds a
// connector's display with it, and brightness-doctor tells with the same
// reading why a connector counts or not.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

struct ListingLine {
    std::string_view text = {};  // trimmed of blanks and line ends
    // It begins a block: a "Display " line (its number valid or not), or
    // the header of a block that names no display a request may use
    // ("Invalid display", "Phantom display", "Removed display", "Busy
    // display", "DDC_disabled": a monitor the user excluded).
    bool header = false;
    // The display a connector named on this line is credited to: the last
    // valid "Display N" before it, none in a block of no usable display,
    // and none on a "Display" line whose number does not read.
    std::optional<std::uint8_t> display = {};
    std::optional<std::uint32_t> block_bus = {};  // the first "I2C bus:" of the block so far
    // A DRM connector line's connector (after card<digits>-, to the line's
    // end) and the whole name from its "card" (card0-DP-1).
    std::optional<std::string_view> connector = {};
    std::string_view drm_connector = {};
};

class ListingCursor {
public:
    explicit ListingCursor(std::string_view listing) : rest_(listing) {}
    std::optional<ListingLine> next();

private:
    std::string_view rest_;
    bool ended_ = false;
    // The current display; a plain pair, as GCC 12 takes a copy out of an
    // optional<uint8_t> for a read of uninitialized memory.
    bool has_display_ = false;
    std::uint8_t display_ = 0;
    std::optional<std::uint32_t> bus_;
};

// The bus of a trimmed "I2C bus:  /dev/i2c-B" line: blanks between, nothing
// but the decimal digits of B after "/dev/i2c-".
std::optional<std::uint32_t> parse_i2c_bus_line(std::string_view line);

// The B of "i2c-B" as /dev and sysfs name a bus: decimal digits only.
std::optional<std::uint32_t> parse_i2c_bus_name(std::string_view name);
