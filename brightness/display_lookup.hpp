// Maps a DRM connector name to the display by which ddcutil addresses the
// monitor, from the listing of "ddcutil detect" (kept for an hour in the
// detect cache), as far as the kernel lets a listing decide.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "brightness/detect_cache.hpp"
#include "brightness/kernel_bus.hpp"
#include "common/arena.hpp"
#include "common/failure.hpp"

// A monitor as the listing names it: ddcutil's display number, and the I2C
// bus of its block (/dev/i2c-N) when the block names one. The number is a
// fact about the moment of the detect run (ddcutil numbers only the monitors
// that answered then), the bus stays with its connector: requests address
// the bus whenever there is one.
struct ListedDisplay {
    std::uint8_t number;
    std::optional<std::uint32_t> i2c_bus;
    std::string_view drm_connector;  // as the listing names it, with its card: card0-DP-1
    bool operator==(const ListedDisplay&) const = default;
};

// The listed display of the connector; no value when the listing has none.
// The steps are get_monitor_percent's (request_steps.hpp); this one takes
// them as brightness does.
Result<std::optional<ListedDisplay>> lookup_display_number(std::string_view connector, Arena& arena,
                                                           const char* cache_path = detect_cache_path,
                                                           const KernelPaths& kernel = KernelPaths());

// The first line that names the connector (card<digits>-<connector> on a
// DRM connector line) with a current display, and the bus its block names
// (anywhere from its header to the next).
std::optional<ListedDisplay> find_display_in_listing(std::string_view listing, std::string_view connector);
