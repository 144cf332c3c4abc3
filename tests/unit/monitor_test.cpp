#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "brightness/display_lookup.hpp"
#include "brightness/monitor.hpp"

namespace {

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(FIXTURE_DIR) + "/ddcutil/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string found(std::string_view listing, std::string_view connector) {
    const auto display = find_display_in_listing(listing, connector);
    return display ? std::to_string(*display) : "none";
}

TEST(DetectListing, Cases) {
    const struct {
        const char* listing;
        const char* connector;
        const char* expected;
    } cases[] = {
        {"Display 2\n   DRM connector:           card0-HDMI-A-1\n", "HDMI-A-1", "2"},
        {"Display 2\n   DRM connector:           card0-HDMI-A-1\n", "HDMI-A-2", "none"},
        {"Display 2\n   DRM_connector:           card0-HDMI-A-1", "HDMI-A-1", "2"},
        {"   DRM connector: card0-DP-1\nDisplay 1\n", "DP-1", "none"},  // before any valid header
        {"Display 3\nDisplay 256\n DRM connector: card0-DP-1\n", "DP-1", "3"},
        {"Display 3\nDisplay x\n DRM connector: card0-DP-1\n", "DP-1", "3"},
        {"Display 4\n DRM connector: card-DP-1\n", "DP-1", "4"},
        {"Display 4\n DRM connector: card1DP-1\n", "DP-1", "none"},
        {"Display 4\r\n DRM connector: card1-DP-1\r\n", "DP-1", "4"},
        {"Display 4\n DRM connector: card1-DP-1 (enabled)\n", "DP-1", "none"},
        {"Display 4\n DRM connector: card1-DP-1\n", "dp-1", "none"},
        {"Display 4\n DRM connector: card1-DP-10\n", "DP-1", "none"},
        {"Display 5\n I2C bus: /dev/i2c-3\n DRM connector: card0-DP-1\nDisplay 6\n DRM connector: card0-DP-1\n", "DP-1", "5"},
        {"Display 1\n DRM connector: card0-DP-1\nInvalid display\n DRM connector: card0-DP-2\n", "DP-2", "none"},
        {"Display 1\nPhantom display\n DRM connector: card0-DP-2\nDisplay 2\n DRM connector: card0-DP-3\n", "DP-3", "2"},
        {"Display 1\nRemoved display\n DRM connector: card0-DP-2\n", "DP-2", "none"},
        {"Display 1\nBusy display\n DRM connector: card0-DP-2\n", "DP-2", "none"},
        {"Display 007\n connector: card0-DP-1\n", "DP-1", "none"},  // not a DRM connector line
        {"Display +7\n  DRM connector: card0-DP-1", "DP-1", "7"},
        {"", "DP-1", "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listing);
        EXPECT_EQ(found(c.listing, c.connector), c.expected);
    }
}

TEST(DetectListing, RealOutputs) {
    const std::string panel = fixture("detect-panel-display-invalid.txt");
    EXPECT_EQ(found(panel, "DP-3"), "1");
    EXPECT_EQ(found(panel, "eDP-1"), "none");
    EXPECT_EQ(found(panel, "DP-4"), "none");  // the monitor's second input, an invalid display
    EXPECT_EQ(found(fixture("detect-underscore-connector.txt"), "HDMI-A-1"), "1");
    EXPECT_EQ(found(fixture("detect-one-display.txt"), "DP-4"), "1");
}

std::string value(std::string_view output) {
    const auto parsed = parse_vcp_value(output);
    return parsed ? std::to_string(*parsed) : "failure";
}

TEST(VcpValue, Cases) {
    const struct {
        const char* output;
        const char* expected;
    } cases[] = {
        {"VCP code 0x10 (Brightness  ): current value =    31, max value =   100\n", "31"},
        {"current value = 100, max value = 500", "100"},
        {"current value =    7\t, x", "7"},
        {"current value = 42", "failure"},  // no ',' after the value
        {"current value = 1, current value = 2,", "1"},
        {"current value = 256, max", "failure"},
        {"current value = +5, max", "5"},
        {"current value = , max", "failure"},
        {"current value =5, max", "failure"},  // the marker ends in a blank
        {"no value here", "failure"},
        {"", "failure"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(value(c.output), c.expected);
    }
    std::istringstream lines(fixture("getvcp-10-lines.txt"));
    const char* expected[] = {"31", "50", "58", "78", "100", "100"};
    std::string line;
    for (const char* e : expected) {
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(value(line), e);
    }
}

}  // namespace
