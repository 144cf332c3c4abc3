// One simulated monitor: its description file $DDC_SIMULATION_DIR/i2c-N
// and the EDID it answers with. Shared by the preloaded library, which plays
// the monitor on /dev/i2c-N, and by simulated_edid, which writes the same
// EDID into the generated /sys.
#pragma once

#include <string>

namespace ddc_simulation {

// The file's keys, one "key value" per line:
//   model NAME         the monitor's model name in its EDID (13 bytes at most)
//   serial TEXT        its serial number string (13 bytes at most)
//   names 0|1          0: the EDID has no model-name and serial-number text
//                      descriptors, as a laptop panel's often has
//   edid 0|1           0: nothing plugged in, no EEPROM answers at 0x50
//   eeprom 0|1         0: no EDID EEPROM at 0x50, though DDC/CI may answer
//                      at 0x37: a device on a bus that is no display's
//   ddc 0|1            0: the monitor does not answer DDC/CI at 0x37
//   brightness N       the current value of VCP feature 0x10
//   max N              its maximum; a Set VCP above it is ignored
struct Monitor {
    int bus = -1;
    std::string model = "SIM MONITOR";
    std::string serial = "0";
    bool names = true;
    bool plugged = true;
    bool eeprom = true;
    bool answers_ddc = true;
    unsigned brightness = 50;
    unsigned maximum = 100;
};

std::string simulation_file(const std::string& name);
bool load_monitor(int bus, Monitor& monitor);
void save_monitor(const Monitor& monitor);

constexpr int edid_size = 128;
void make_edid(const Monitor& monitor, unsigned char (&edid)[edid_size]);

}  // namespace ddc_simulation
