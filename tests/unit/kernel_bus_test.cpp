#include <gtest/gtest.h>

#include <string>

#include "brightness/kernel_bus.hpp"
#include "fixture_tree.hpp"

namespace {

const char* answer_name(KernelBusAnswer answer) {
    switch (answer) {
        case KernelBusAnswer::confirmed: return "confirmed";
        case KernelBusAnswer::contradicted: return "contradicted";
        case KernelBusAnswer::silent: return "silent";
    }
    return "?";
}

// A machine as sysfs shows it: an Intel card with a DisplayPort connector
// (AUX channel i2c-5) and an HDMI one (gmbus adapter i2c-6, its "ddc"
// link); an SMBus controller (i2c-9); an NVIDIA card whose driver links
// neither (its adapter i2c-3); a display controller of class 0x0380 with
// an adapter (i2c-11) and a connector without links.
class KernelBus : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string intel = "devices/pci0000:00/0000:00:02.0";
        tree.write(intel + "/class", "0x030000\n");
        tree.mkdir(intel + "/drm/card0/card0-DP-1/i2c-5");
        tree.write(intel + "/drm/card0/card0-DP-1/status", "connected\n");
        tree.mkdir(intel + "/i2c-6");
        tree.mkdir(intel + "/drm/card0/card0-HDMI-A-1");
        tree.link(intel + "/drm/card0/card0-HDMI-A-1/ddc", "../../../i2c-6");
        tree.write("devices/pci0000:00/0000:00:1f.4/class", "0x0c0500\n");
        tree.mkdir("devices/pci0000:00/0000:00:1f.4/i2c-9");
        const std::string nvidia = "devices/pci0000:00/0000:00:01.0/0000:01:00.0";
        tree.write(nvidia + "/class", "0x030000\n");
        tree.mkdir(nvidia + "/i2c-3");
        tree.write(nvidia + "/drm/card1/card1-DP-3/edid", "");
        const std::string other = "devices/pci0000:00/0000:00:03.0";
        tree.write(other + "/class", "0x038000\n");
        tree.mkdir(other + "/i2c-11");
        tree.mkdir(other + "/drm/card2/card2-HDMI-A-2");
        tree.link("class/drm/card0", "../../" + intel + "/drm/card0");
        tree.write("class/drm/version", "drm 1.1.0 20060810\n");
        for (const std::string connector : {"card0-DP-1", "card0-HDMI-A-1"})
            tree.link("class/drm/" + connector, "../../" + intel + "/drm/card0/" + connector);
        tree.link("class/drm/card1-DP-3", "../../" + nvidia + "/drm/card1/card1-DP-3");
        tree.link("class/drm/card2-HDMI-A-2", "../../" + other + "/drm/card2/card2-HDMI-A-2");
        tree.link("bus/i2c/devices/i2c-5", "../../../" + intel + "/drm/card0/card0-DP-1/i2c-5");
        tree.link("bus/i2c/devices/i2c-6", "../../../" + intel + "/i2c-6");
        tree.link("bus/i2c/devices/i2c-9", "../../../devices/pci0000:00/0000:00:1f.4/i2c-9");
        tree.link("bus/i2c/devices/i2c-3", "../../../" + nvidia + "/i2c-3");
        tree.link("bus/i2c/devices/i2c-11", "../../../" + other + "/i2c-11");
        drm = tree.path("class/drm");
        i2c = tree.path("bus/i2c/devices");
    }
    FixtureTree tree;
    std::string drm;
    std::string i2c;
};

TEST_F(KernelBus, Answers) {
    const struct {
        const char* connector;
        std::uint32_t bus;
        const char* expected;
    } cases[] = {
        {"card0-DP-1", 5, "confirmed"},          // its AUX channel
        {"card0-HDMI-A-1", 6, "confirmed"},      // its ddc link
        {"card0-DP-1", 6, "contradicted"},       // HDMI-A-1's bus
        {"card0-DP-1", 9, "contradicted"},       // the SMBus
        {"card0-DP-1", 77, "contradicted"},      // no such bus
        {"card0-HDMI-A-1", 5, "contradicted"},   // DP-1's AUX channel
        {"card1-DP-3", 3, "silent"},             // a bus of its card that nobody claims
        {"card2-HDMI-A-2", 11, "silent"},        // any display controller, not only VGA
        {"card1-DP-3", 77, "silent"},            // nothing there to reach
        {"card1-DP-3", 9, "contradicted"},       // not a display adapter
        {"card1-DP-3", 5, "contradicted"},       // another connector's AUX channel
        {"card1-DP-3", 6, "contradicted"},       // another connector's ddc link
        {"card0-DP-9", 5, "contradicted"},       // no such connector now
        {"card0-../card0-DP-1", 5, "contradicted"},
        {"card0-DP-1/../card0-DP-1", 5, "contradicted"},
        {"DP-1", 5, "contradicted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.connector) + " bus " + std::to_string(c.bus));
        EXPECT_STREQ(answer_name(ask_kernel_about_bus(c.connector, c.bus, KernelPaths{drm, i2c})), c.expected);
    }
}

// Without sysfs at all the kernel knows no connector: nothing is confirmed.
TEST(KernelBusWithoutSysfs, NoConnectorIsConfirmed) {
    FixtureTree empty;
    const std::string drm = empty.path("class/drm"), i2c = empty.path("bus/i2c/devices");
    EXPECT_EQ(ask_kernel_about_bus("card0-DP-1", 5, KernelPaths{drm, i2c}), KernelBusAnswer::contradicted);
}

}  // namespace
