// The doctor's walks: brightness's road for one connector (a panel's or a
// monitor's), step by step as brightness takes it, and the machine's own
// checks. Each records facts and names the fix by kind; it prints nothing.
#pragma once

#include <string_view>

#include "brightness/panel.hpp"
#include "doctor/facts.hpp"
#include "doctor/machine.hpp"

// nullptr only when memory ran out (the machine's latch says so).
ConnectorReport* walk_monitor(Machine& machine, std::string_view connector);
ConnectorReport* walk_panel(Machine& machine, std::string_view connector,
                            std::string_view class_directory = backlight_class_directory);

const List<Check>* check_machine(Machine& machine);

// The listing the monitors' walks share (taking the detect step when no
// walk has yet), for the checks; empty when there is none.
std::string_view take_shared_listing(Machine& machine);
