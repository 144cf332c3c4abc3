#include "brightness/panel.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "brightness/backlight_search.hpp"
#include "fixture_tree.hpp"

namespace {

TEST(ConnectorOfLinkTarget, Cases) {
    const struct {
        const char* target;
        std::optional<std::string_view> connector;
    } cases[] = {
        {"../../card1-eDP-1", "eDP-1"},
        {"../../devices/pci0000:00/0000:00:02.0/drm/card0/card0-eDP-1", std::nullopt},  // first "card" then "/"
        {"../../card0-eDP-1/extra/part", "eDP-1"},
        {"card-LVDS-1", "LVDS-1"},
        {"card12-eDP-10", "eDP-10"},
        {"../../0000:00:02.0", std::nullopt},
        {"card1", std::nullopt},
        {"card1eDP-1", std::nullopt},
        {"card0-", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(connector_of_link_target(c.target), c.connector);
    }
}

// A backlight class like the kernel's: each device a link to its own
// directory, which holds the attributes and the "device" link.
class BacklightTree : public FixtureTree {
public:
    void add(const std::string& device, const std::string& device_link, const std::string& brightness,
             const std::string& maximum) {
        write("devices/" + device + "/brightness", brightness);
        write("devices/" + device + "/max_brightness", maximum);
        link("devices/" + device + "/device", device_link);
        link("class/" + device, "../devices/" + device);
    }
    std::string class_dir() const { return path("class"); }
};

std::string percent_text(const Result<std::uint8_t>& result) {
    return result ? std::to_string(*result) : "failure";
}

TEST(PanelBacklight, ReadsThroughTheDeviceNamingTheConnector) {
    BacklightTree tree;
    tree.add("acpi_video0", "../../0000:00:02.0", "10\n", "10\n");
    tree.add("intel_backlight", "../../card1-eDP-1", "127\n", "255\n");
    Arena arena;
    EXPECT_EQ(percent_text(read_panel_percent("eDP-1", arena, tree.class_dir())), "49");
    EXPECT_EQ(percent_text(read_panel_percent("eDP-2", arena, tree.class_dir())), "failure");
    EXPECT_EQ(percent_text(read_panel_percent("eDP", arena, tree.class_dir())), "failure");
}

TEST(PanelBacklight, TheFirstEntryNamingTheConnectorWins) {
    BacklightTree tree;
    tree.add("one", "../../card0-eDP-1", "10\n", "100\n");
    tree.add("two", "../../card1-eDP-1", "20\n", "100\n");
    // The listing's own order, whatever the file system makes it.
    std::string first;
    for (const auto& entry : std::filesystem::directory_iterator(tree.class_dir())) {
        first = entry.path().filename().string();
        break;
    }
    Arena arena;
    const auto found = find_backlight_device("eDP-1", arena, tree.class_dir());
    ASSERT_TRUE(found);
    ASSERT_TRUE(*found);
    EXPECT_EQ(**found, first);
    EXPECT_EQ(percent_text(read_panel_percent("eDP-1", arena, tree.class_dir())), first == "one" ? "10" : "20");
}

TEST(PanelBacklight, ArithmeticAndRefusedValues) {
    const struct {
        const char* brightness;
        const char* maximum;
        const char* expected;
    } cases[] = {
        {"50\n", "100\n", "50"}, {"0\n", "255\n", "0"}, {"255\n", "255\n", "100"},
        {"4294967295\n", "4294967295\n", "100"},  // the product needs more than 32 bits
        {"637\n", "255\n", "249"}, {"653\n", "255\n", "failure"},  // 256 % does not fit 8 bits
        {"255\n", "100\n", "255"},  // 2.55 times the maximum: 255 %, the largest that fits
        {"5\n", "0\n", "failure"},                                  // no scale
        {"5 \n", "100\n", "failure"}, {"\n", "100\n", "failure"}, {"4294967296\n", "4294967295\n", "failure"},
        {"\n\n50\n\n", "100", "50"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.brightness) + "/" + c.maximum);
        BacklightTree tree;
        tree.add("panel", "../../card0-eDP-1", c.brightness, c.maximum);
        Arena arena;
        EXPECT_EQ(percent_text(read_panel_percent("eDP-1", arena, tree.class_dir())), c.expected);
    }
}

TEST(PanelBacklight, WritesTheRawValueWithoutNewline) {
    const struct {
        const char* maximum;
        std::uint8_t percent;
        const char* written;  // nullptr: the write is refused and the file unchanged
    } cases[] = {
        {"255\n", 50, "127"}, {"100\n", 37, "37"}, {"255\n", 0, "0"}, {"255\n", 100, "255"},
        {"100\n", 150, "150"}, {"4294967295\n", 100, "4294967295"}, {"4294967295\n", 101, nullptr},
        {"x\n", 50, nullptr}, {"0\n", 50, nullptr},  // no range: nothing to set, not even 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maximum);
        BacklightTree tree;
        tree.add("panel", "../../card0-eDP-1", "untouched", c.maximum);
        Arena arena;
        const Result<void> result = write_panel_percent("eDP-1", c.percent, arena, tree.class_dir());
        EXPECT_EQ(static_cast<bool>(result), c.written != nullptr);
        // The attribute is neither truncated nor appended to: a regular file
        // keeps the rest of its old bytes after the new digits.
        const std::string old = "untouched";
        const std::string expected =
            c.written == nullptr ? old : std::string(c.written) + (std::strlen(c.written) < old.size() ? old.substr(std::strlen(c.written)) : "");
        EXPECT_EQ(tree.read("devices/panel/brightness"), expected);
    }
}

TEST(PanelBacklight, NoClassDirectoryOrNoLinksIsNoDevice) {
    FixtureTree empty;
    Arena arena;
    const auto missing = find_backlight_device("eDP-1", arena, empty.path("absent"));
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
    // A real directory (not a link) is skipped even with a matching "device".
    empty.write("class/plain/brightness", "1\n");
    empty.link("class/plain/device", "../../card0-eDP-1");
    const auto plain = find_backlight_device("eDP-1", arena, empty.path("class"));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(*plain);
}

TEST(PanelBacklight, PathLongerThanItsBufferIsNoSpaceLeft) {
    BacklightTree tree;
    std::string deep = tree.path("d");
    while (deep.size() < 440) deep += "/" + std::string(40, 'x');
    std::filesystem::create_directories(deep);
    // The directory fits the 512-byte buffer; with this entry and "/device" it does not.
    std::filesystem::create_symlink("/nonexistent", deep + "/" + std::string(80, 'p'));
    Arena arena;
    const auto found = find_backlight_device("eDP-1", arena, deep);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), FailureKind::NoSpaceLeft);
}

}  // namespace
