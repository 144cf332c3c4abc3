// The machine's displays as the kernel lists them: the DRM connectors of
// /sys/class/drm with their status, bus and monitor, the I2C buses of
// /sys/class/i2c-dev and which of them belong to a display adapter, and
// whether i2c-dev is loaded at all.
#pragma once

#include <string_view>

#include "doctor/facts.hpp"
#include "doctor/memory.hpp"

inline constexpr std::string_view drm_class_directory = "/sys/class/drm";

// Every connector entry (card<N>-<name>), sorted by name, then card.
const List<DrmConnector>* list_drm_connectors(Memory& memory, std::string_view class_directory = drm_class_directory);

// The first (by card) connector of that name, when the kernel has one.
const DrmConnector* find_drm_connector(const List<DrmConnector>& connectors, std::string_view name);

// /sys/module/i2c_dev (a module) or /sys/class/i2c-dev (also built in).
bool is_i2c_dev_loaded();

// The buses of /sys/class/i2c-dev, in the order of their numbers.
const List<I2cBus>* list_i2c_buses(Memory& memory);

// The monitor's name in an EDID (its display product name descriptor),
// or empty.
std::string_view monitor_name_in_edid(std::string_view edid);
