/*
 * Checks how a connector name is turned into a display number and, where the listing gives one, an
 * I2C bus, and when a cached result still counts as fresh. Listings go through one helper that
 * flattens the optional result into a short string, so a table row can state a match, a match
 * without a bus, or no match in the same form. Handwritten listings pin single rules of the line
 * format, and stored ddcutil outputs then take the same path as whole texts. The freshness cases
 * stand apart and work on plain integers, with no clock or file.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "brightness/display_lookup.hpp"
#include "fixture_tree.hpp"

namespace {

// Three shapes come out: "none", "2" for a match whose block names no readable bus, and "1 bus 6"
// for one that does. The numbers are printed from their parsed values, so /dev/i2c-007 reads back
// as "bus 7".
std::string found(std::string_view listing, std::string_view connector) {
    const auto display = find_display_in_listing(listing, connector);
    if (!display) return "none";
    std::string text = std::to_string(display->number);
    // Presence is tested, not the value: bus 0 is a real bus and must not read like a missing one.
    if (display->i2c_bus) text += " bus " + std::to_string(*display->i2c_bus);
    return text;
}

// A connector belongs to the header above it, and the text after the card prefix must equal the
// asked name whole and in the same case, so DP-10 is no match for DP-1. If two blocks name the
// connector, the first wins, as Display 5 does over Display 6. "Display 256" is no valid header,
// yet a connector on a later line still goes to the last valid number, 3. "Invalid display" and
// its like drop that number instead, which gives "none".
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
        // A header that does not parse ends the line: its connector text is
        // not looked at, and the number before it is not attributed to it.
        {"Display 1\nDisplay x DRM connector: card0-DP-1\n", "DP-1", "none"},
        {"Display 1\nDisplay 256 DRM connector: card0-DP-1\n", "DP-1", "none"},
        {"Display 1\nDisplay 2 DRM connector: card0-DP-1\n", "DP-1", "none"},  // "2 DRM ..." is no number
        {"Display 4\n DRM connector: card-DP-1\n", "DP-1", "4"},
        {"Display 4\n DRM connector: card1DP-1\n", "DP-1", "none"},
        {"Display 4\r\n DRM connector: card1-DP-1\r\n", "DP-1", "4"},
        {"Display 4\n DRM connector: card1-DP-1 (enabled)\n", "DP-1", "none"},
        {"Display 4\n DRM connector: card1-DP-1\n", "dp-1", "none"},
        {"Display 4\n DRM connector: card1-DP-10\n", "DP-1", "none"},
        {"Display 5\n I2C bus: /dev/i2c-3\n DRM connector: card0-DP-1\nDisplay 6\n DRM connector: card0-DP-1\n", "DP-1", "5 bus 3"},
        {"Display 1\n DRM connector: card0-DP-1\nInvalid display\n DRM connector: card0-DP-2\n", "DP-2", "none"},
        {"Display 1\nPhantom display\n DRM connector: card0-DP-2\nDisplay 2\n DRM connector: card0-DP-3\n", "DP-3", "2"},
        {"Display 1\nRemoved display\n DRM connector: card0-DP-2\n", "DP-2", "none"},
        {"Display 1\nBusy display\n DRM connector: card0-DP-2\n", "DP-2", "none"},
        // A monitor excluded in ddcutilrc (ddcutil 2): never the one above it.
        {"Display 2\n DRM connector: card0-DP-2\nDDC_disabled\n DRM connector: card0-DP-3\n", "DP-3", "none"},
        {"Display 2\nDDC_disabled\n DRM connector: card0-DP-3\nDisplay 3\n DRM connector: card0-DP-4\n", "DP-4", "3"},
        {"Display 007\n connector: card0-DP-1\n", "DP-1", "none"},  // not a DRM connector line
        {"Display +7\n  DRM connector: card0-DP-1", "DP-1", "7"},
        {"", "DP-1", "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listing);
        // The left side is a std::string, so the texts are compared; two plain char pointers would
        // be compared by address.
        EXPECT_EQ(found(c.listing, c.connector), c.expected);
    }
}

// The bus of the matched connector's block, from its header to the next.
TEST(DetectListing, BusOfTheBlock) {
    // The bus may stand above or below the connector within the block, and the first one counts:
    // i2c-2 before i2c-3 gives 2. What follows "/dev/i2c-" must be digits up to the end of the
    // trimmed line and fit 32 unsigned bits, so 4294967295 is read and 4294967296 is not. A bus
    // line that fails this leaves the match standing, only without a bus.
    const struct {
        const char* listing;
        const char* expected;
    } cases[] = {
        {"Display 1\n   I2C bus:  /dev/i2c-6\n   DRM connector: card0-DP-1\n", "1 bus 6"},
        {"Display 1\n DRM connector: card0-DP-1\n I2C bus: /dev/i2c-7\n", "1 bus 7"},  // below the connector
        {"Display 1\r\n\tI2C bus:\t \t/dev/i2c-300\r\n DRM connector: card0-DP-1\r\n", "1 bus 300"},
        {"Display 1\n I2C bus:/dev/i2c-0\n DRM connector: card0-DP-1\n", "1 bus 0"},
        {"Display 1\n I2C bus: /dev/i2c-4294967295\n DRM connector: card0-DP-1\n", "1 bus 4294967295"},
        {"Display 1\n I2C bus: /dev/i2c-007\n DRM connector: card0-DP-1\n", "1 bus 7"},
        {"Display 1\n I2C bus: /dev/i2c-2\n I2C bus: /dev/i2c-3\n DRM connector: card0-DP-1\n", "1 bus 2"},
        // Another block's bus is never this one's.
        {"Display 1\n DRM connector: card0-DP-1\nDisplay 2\n I2C bus: /dev/i2c-8\n", "1"},
        {"Display 1\n I2C bus: /dev/i2c-8\nDisplay 2\n DRM connector: card0-DP-1\n", "2"},
        {"Display 1\n DRM connector: card0-DP-1\nInvalid display\n I2C bus: /dev/i2c-5\n", "1"},
        {"Display 1\n DRM connector: card0-DP-1\nDDC_disabled\n I2C bus: /dev/i2c-5\n", "1"},
        // A header that does not parse still begins a block of its own.
        {"Display 3\n I2C bus: /dev/i2c-2\nDisplay x\n I2C bus: /dev/i2c-9\n DRM connector: card0-DP-1\n", "3 bus 9"},
        {"Display 3\n I2C bus: /dev/i2c-2\nDisplay 256\n DRM connector: card0-DP-1\n", "3"},
        // Lines that name no bus: the display number stays the address.
        {"Display 1\n I2C bus: /dev/i2c-4x\n DRM connector: card0-DP-1\n", "1"},
        {"Display 1\n I2C bus: /dev/i2c-4 \n DRM connector: card0-DP-1\n", "1 bus 4"},  // trimmed
        {"Display 1\n I2C bus: /dev/i2c-\n DRM connector: card0-DP-1\n", "1"},
        {"Display 1\n I2C bus: /dev/i2c-+4\n DRM connector: card0-DP-1\n", "1"},
        {"Display 1\n I2C bus: /dev/i2c-1_0\n DRM connector: card0-DP-1\n", "1"},
        {"Display 1\n I2C bus: /dev/i2c-4294967296\n DRM connector: card0-DP-1\n", "1"},
        {"Display 1\n I2C bus: i2c-4\n DRM connector: card0-DP-1\n", "1"},
        {"Display 1\n i2c bus: /dev/i2c-4\n DRM connector: card0-DP-1\n", "1"},
        {"Display 1\n Bus: I2C bus: /dev/i2c-4\n DRM connector: card0-DP-1\n", "1"},
        {"Display 1\n I2C bus: /dev/i2c-4 (busy)\n DRM connector: card0-DP-1\n", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listing);
        EXPECT_EQ(found(c.listing, "DP-1"), c.expected);
    }
}

// The limit is inclusive: 10000 - 6400 = 3600 is fresh, 10000 - 6399 = 3601 is stale. A
// modification time ahead of now counts as fresh. The extreme rows hold differences that overflow
// 64 bits either way: a huge positive age must come out stale, and a huge negative one, as in -10
// against the highest value, must come out fresh.
TEST(DetectCache, FreshForAnHourAndInTheFuture) {
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    const struct {
        std::int64_t now;
        std::int64_t modified;
        bool fresh;
    } cases[] = {
        {10'000, 10'000, true},        {10'000, 6'400, true},   {10'000, 6'399, false},
        {10'000, 99'999, true},        {10'000, lowest, false},  // the age does not fit 64 bits: stale
        {10'000, lowest + 1, false},   {10'000, highest, true},  {-10, highest, true},
        {highest, lowest, false},      {lowest, highest, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.now) + " " + std::to_string(c.modified));
        EXPECT_EQ(is_fresh(c.now, c.modified), c.fresh);
    }
}

// Whole outputs mix valid displays with invalid and disabled ones, so a number or bus carried over
// from a neighbouring block would show up here.
TEST(DetectListing, RealOutputs) {
    const std::string panel = ddcutil_fixture("detect-panel-display-invalid.txt");
    EXPECT_EQ(found(panel, "DP-3"), "1 bus 14");
    EXPECT_EQ(found(panel, "eDP-1"), "none");
    EXPECT_EQ(found(panel, "DP-4"), "none");  // the monitor's second input, an invalid display
    EXPECT_EQ(found(ddcutil_fixture("detect-underscore-connector.txt"), "HDMI-A-1"), "1 bus 0");
    EXPECT_EQ(found(ddcutil_fixture("detect-one-display.txt"), "DP-4"), "1 bus 6");
    // ddcutil 2.2.0: a monitor excluded in ddcutilrc (DDC_disabled) between
    // two valid ones, and a run without HOME (a notice on the first line)
    // beside a monitor without DDC/CI.
    const struct {
        const char* fixture;
        const char* connector;
        const char* expected;
    } cases[] = {
        {"detect-2.2.0-ddc-disabled.txt", "eDP-1", "none"},
        {"detect-2.2.0-ddc-disabled.txt", "DP-1", "1 bus 5"},
        {"detect-2.2.0-ddc-disabled.txt", "HDMI-A-1", "2 bus 6"},
        {"detect-2.2.0-ddc-disabled.txt", "DP-3", "none"},
        {"detect-2.2.0-ddc-disabled.txt", "HDMI-A-2", "3 bus 8"},
        {"detect-2.2.0-no-home-invalid-monitor.txt", "eDP-1", "none"},
        {"detect-2.2.0-no-home-invalid-monitor.txt", "DP-1", "1 bus 5"},
        {"detect-2.2.0-no-home-invalid-monitor.txt", "HDMI-A-1", "2 bus 6"},
        {"detect-2.2.0-no-home-invalid-monitor.txt", "DP-2", "none"},
        {"detect-2.2.0-no-home-invalid-monitor.txt", "HDMI-A-2", "3 bus 10"},
    };
    for (const auto& c : cases) {
        // Rows share fixtures, so the trace needs the connector too. The first operand is made a
        // std::string because two char pointers cannot be added.
        SCOPED_TRACE(std::string(c.fixture) + " " + c.connector);
        EXPECT_EQ(found(ddcutil_fixture(c.fixture), c.connector), c.expected);
    }
}

}  // namespace
