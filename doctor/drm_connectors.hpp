// The machine's displays as the kernel lists them: the DRM connectors of
// /sys/class/drm with their status and the I2C bus each one's monitor is
// reached on, the I2C buses of /sys/class/i2c-dev and which of them belong
// to a display adapter, and whether i2c-dev is loaded at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/arena.hpp"
#include "common/failure.hpp"
#include "doctor/arena_list.hpp"

inline constexpr std::string_view drm_class_directory = "/sys/class/drm";

struct DrmConnector {
    std::string_view entry;   // card0-DP-1
    std::string_view name;    // DP-1, as brightness is asked for it
    std::string_view status;  // connected, disconnected, unknown; empty when unreadable
    std::optional<std::uint32_t> bus;
};

// Every connector entry (card<N>-<name>), sorted by name; a name that two
// cards share is listed once, for its first card.
Result<ArenaList<DrmConnector>*> list_drm_connectors(Arena& arena, std::string_view class_directory = drm_class_directory);

// The connector of that name, when the kernel has one.
const DrmConnector* find_drm_connector(const ArenaList<DrmConnector>& connectors, std::string_view name);

// /sys/module/i2c_dev (a module) or /sys/class/i2c-dev (also built in).
bool is_i2c_dev_loaded();

struct I2cBus {
    std::uint32_t number;
    bool display_adapter;  // under a PCI device of class 0x03xxxx, as our udev rule asks
};

// The buses of /sys/class/i2c-dev, in the order of their numbers.
Result<ArenaList<I2cBus>*> list_i2c_buses(Arena& arena);
