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

// One entry of the backlight class as the search meets it, in listing
// order. Only an entry that the listing reports as a symbolic link has its
// "device" link read (no separate status call).
struct BacklightEntry {
    std::string_view name;  // valid while the entry is visited
    bool is_link;
    bool target_read;               // links: whether the "device" link could be read
    FailureKind target_failure;     // when it could not: why
    std::string_view target;        // when it could: its target, valid while visited
    std::optional<std::string_view> connector;  // connector_of_link_target(target)
};

// Whether the entry is the connector's backlight: its "device" link names it.
inline bool backlight_entry_names(const BacklightEntry& entry, std::string_view connector) {
    return entry.connector == connector;
}

// Called for each entry; a true result ends the listing there.
class BacklightEntryVisitor {
public:
    virtual Result<bool> visit(const BacklightEntry& entry) = 0;

protected:
    ~BacklightEntryVisitor() = default;
};

// Lists the class for find_backlight_device and whoever wants to see what
// it sees: false when the class directory cannot be opened. A failure of
// the listing itself ends it like its end. NoSpaceLeft for a path that does
// not fit 512 bytes, or the visitor's own failure.
Result<bool> visit_backlight_entries(std::string_view class_directory, BacklightEntryVisitor& visitor);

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
