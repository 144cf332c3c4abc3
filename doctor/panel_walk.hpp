// The road of "brightness get" for an internal panel, step by step: the
// backlight entries and which one names the connector, then its values.
#pragma once

#include <string_view>

#include "brightness/panel.hpp"
#include "doctor/machine.hpp"
#include "doctor/report.hpp"

Result<ConnectorReport*> walk_panel(Machine& machine, std::string_view connector,
                                    std::string_view class_directory = backlight_class_directory);

// What sort of backlight a device's name says it is, for people: "the
// firmware's (ACPI video)", ...; empty when the name says nothing.
std::string_view backlight_kind(std::string_view name);
