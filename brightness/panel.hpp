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

// The two values of a device, each read with one read of at most 32 bytes:
// "brightness" first, both files open until both are read.
struct PanelReading {
    std::uint32_t brightness;
    std::uint32_t maximum;
};
Result<PanelReading> read_panel_values(std::string_view device, std::string_view class_directory = backlight_class_directory);

// brightness × 100 ÷ max_brightness, rounded down: MaximumIsZero without a
// range, Overflow past 255.
Result<std::uint8_t> percent_of_reading(PanelReading reading);

// brightness × 100 ÷ max_brightness, rounded down: the steps of
// get_panel_percent (request_steps.hpp) as brightness takes them.
Result<std::uint8_t> read_panel_percent(std::string_view connector, Arena& arena,
                                        std::string_view class_directory = backlight_class_directory);

// Writes max_brightness × percent ÷ 100, rounded down, to "brightness".
Result<void> write_panel_percent(std::string_view connector, std::uint8_t percent, Arena& arena,
                                 std::string_view class_directory = backlight_class_directory);
