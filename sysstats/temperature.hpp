#pragma once

#include <cstdint>
#include <string_view>

#include "common/failure.hpp"
#include "common/path_buffer.hpp"

inline constexpr std::string_view hwmon_class_directory = "/sys/class/hwmon";

using SensorPath = PathBuffer<256>;

enum class SensorKind { none, coretemp, k10temp };

// Made once, before the first cycle: the result of the one search for a
// sensor, kept for the whole run.
struct SensorChoice {
    bool scanned = false;
    SensorKind kind = SensorKind::none;
    SensorPath directory;  // the device's directory, ending in "/"
};

// The one-time search: the first hwmon device, in listing order, whose
// "name" is "coretemp" or "k10temp".
Result<void> find_temperature_sensor(SensorChoice& choice, SensorPath& path,
                                     std::string_view class_directory = hwmon_class_directory);

// Whole degrees Celsius: the average of the coretemp inputs, or the k10temp
// input labelled "Tctl"; 0 without a sensor.
Result<std::int32_t> read_cpu_temperature(SensorChoice& choice, SensorPath& path,
                                          std::string_view class_directory = hwmon_class_directory);
