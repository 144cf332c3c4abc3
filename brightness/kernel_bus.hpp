// What the kernel says about the I2C bus that a listing gives a DRM
// connector. The listing is a file in the shared /tmp that any local user
// can write first, so it may not decide on its own which bus receives a
// request: the kernel knows each connector's bus, as ddcutil itself reads
// it when it writes the listing.
#pragma once

#include <cstdint>
#include <string_view>

// Where sysfs keeps the connectors and the I2C adapters; tests pass trees
// of their own.
struct KernelPaths {
    std::string_view drm_class = "/sys/class/drm";
    std::string_view i2c_devices = "/sys/bus/i2c/devices";
};

enum class KernelBusAnswer {
    // The connector's AUX channel adapter (DisplayPort, eDP: a child
    // directory i2c-B) or its "ddc" link (the others) is the bus.
    confirmed,
    // The kernel gives the connector another bus, gives the bus to another
    // connector, knows no such connector, or the bus is not a display
    // adapter's (an SMBus controller, say): the listing is wrong for this
    // machine now, planted or stale.
    contradicted,
    // The kernel names no bus for the connector (drivers without the link,
    // such as NVIDIA's own) and nothing against this one.
    silent,
};

// `drm_connector` is the connector as the listing's DRM connector line
// names it, with its card ("card0-DP-1"). One or two calls on the
// connector's directory in the usual case; the adapter is looked at only
// when the connector has no bus of its own.
KernelBusAnswer ask_kernel_about_bus(std::string_view drm_connector, std::uint32_t bus,
                                     const KernelPaths& paths = KernelPaths());
