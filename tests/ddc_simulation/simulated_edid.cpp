// simulated_edid BUS: writes the EDID of the simulated monitor on bus BUS
// to standard output, as the kernel's /sys/class/drm/<connector>/edid holds
// it: 128 bytes, or nothing when no monitor is plugged in.
#include <cstdio>
#include <cstdlib>

#include "simulated_monitor.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: simulated_edid BUS\n");
        return 2;
    }
    ddc_simulation::Monitor monitor;
    if (!ddc_simulation::load_monitor(std::atoi(argv[1]), monitor)) {
        std::fprintf(stderr, "simulated_edid: no monitor file for bus %s\n", argv[1]);
        return 1;
    }
    if (!monitor.plugged || !monitor.eeprom) return 0;
    unsigned char edid[ddc_simulation::edid_size];
    ddc_simulation::make_edid(monitor, edid);
    return std::fwrite(edid, 1, sizeof edid, stdout) == sizeof edid && std::fflush(stdout) == 0 ? 0 : 1;
}
