// The checks of the whole machine that the doctor makes when it is asked
// about every connector: i2c-dev, the user's groups against the display
// buses and backlight files, which of our files are installed, ddcutil's
// configuration, and monitors without DDC/CI that make ddcutil 2 wait.
#pragma once

#include "doctor/machine.hpp"
#include "doctor/report.hpp"

Result<void> check_machine(Machine& machine, ArenaList<MachineCheck>& checks);
