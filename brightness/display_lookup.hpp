// Maps a DRM connector name to the display number by which ddcutil
// addresses the monitor, from the listing of "ddcutil detect", kept for an
// hour in the detect cache.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/arena.hpp"
#include "common/failure.hpp"

inline constexpr const char* detect_cache_path = "/tmp/ddcutil_detect_cache.txt";
inline constexpr std::int64_t detect_cache_lifetime_s = 3600;
// The listing, from ddcutil or the cache: about 380 bytes a display, so
// room for well over a hundred (monitors, a panel, a dock's phantoms).
inline constexpr std::size_t detect_output_limit = 65536;

// A monitor as the listing names it: ddcutil's display number, and the I2C
// bus of its block (/dev/i2c-N) when the block names one. The number is a
// fact about the moment of the detect run (ddcutil numbers only the monitors
// that answered then), the bus stays with its connector: requests address
// the bus whenever there is one.
struct ListedDisplay {
    std::uint8_t number;
    std::optional<std::uint32_t> i2c_bus;
    bool operator==(const ListedDisplay&) const = default;
};

// The listed display of the connector; no value when the listing has none.
// The cache is used while it is a regular file at most an hour old;
// otherwise "ddcutil detect" runs and its output replaces the cache.
Result<std::optional<ListedDisplay>> lookup_display_number(std::string_view connector, Arena& arena,
                                                           const char* cache_path = detect_cache_path);

// The cache's age rule: at most an hour old, a time in the future fresh.
bool is_fresh(std::int64_t now_s, std::int64_t modified_s);

// The "Display N" block whose DRM connector line ends in
// card<digits>-<connector>, with the bus its "I2C bus: /dev/i2c-B" line
// names (anywhere in the block: from its header to the next). Blocks headed
// "Invalid display", "Phantom display", "Removed display", "Busy display" or
// "DDC_disabled" (a monitor the user excluded) have no number: their
// connectors never match, and are never credited to the display listed
// before them.
std::optional<ListedDisplay> find_display_in_listing(std::string_view listing, std::string_view connector);

// The bus of a trimmed "I2C bus:  /dev/i2c-B" line: blanks between, nothing
// but the decimal digits of B after "/dev/i2c-".
std::optional<std::uint32_t> parse_i2c_bus_line(std::string_view line);
