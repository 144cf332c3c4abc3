// Internal panels through the kernel's backlight class.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/arena.hpp"
#include "common/failure.hpp"

inline constexpr std::string_view backlight_class_directory = "/sys/class/backlight";

// The backlight device whose "device" link names the DRM connector (a target
// ending in card1-eDP-1, say), as a name copied into the arena; no value
// when there is none. Entries are taken in listing order and the first match
// wins.
Result<std::optional<std::string_view>> find_backlight_device(std::string_view connector, Arena& arena,
                                                              std::string_view class_directory = backlight_class_directory);

// brightness × 100 ÷ max_brightness, rounded down.
Result<std::uint8_t> read_panel_percent(std::string_view connector, Arena& arena,
                                        std::string_view class_directory = backlight_class_directory);

// Writes max_brightness × percent ÷ 100, rounded down, to "brightness".
Result<void> write_panel_percent(std::string_view connector, std::uint8_t percent, Arena& arena,
                                 std::string_view class_directory = backlight_class_directory);

// The connector part of a "device" link target: after the first "card", its
// digits and a "-", up to the next "/". No value when the target has no
// such part.
std::optional<std::string_view> connector_of_link_target(std::string_view target);
