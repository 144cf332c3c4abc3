/*
 * Tests read_cpu_temperature on hwmon trees built from ordinary files. A first read searches the
 * class directory and stores the device in a SensorChoice; later reads with that choice go
 * straight to its directory. The tests cover the arithmetic for each kind of sensor, which device
 * is picked, and what happens when directories are missing or paths too long.
 */
#include <gtest/gtest.h>

#include <dirent.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fixture_tree.hpp"
#include "outcome.hpp"
#include "sysstats/temperature.hpp"

namespace {

// An hwmon class tree: devices by entry name, each with its own files.
struct HwmonTree : FixtureTree {
    std::string class_dir() const { return path("hwmon"); }
    // Callers keep the choice to continue with the same sensor, or pass a new one to force a
    // search.
    Result<std::int32_t> read(SensorChoice& choice) {
        SensorPath path;
        return read_cpu_temperature(choice, path, class_dir());
    }
};

// Whole degrees come from a mean rounded to the nearest thousandth: 45999 and 46000 give 45999.5,
// then 46000, then 46. Inputs that are absent or skipped leave nothing to average, and the result
// is 0, not a failure.
TEST(CpuTemperature, CoretempAverages) {
    const struct {
        std::vector<std::string> inputs;
        const char* expected;
    } cases[] = {
        {{"45000\n", "43000\n", "44000\n"}, "44"},
        {{"45499\n", "45500\n", "45500\n", "45500\n", "45499\n"}, "45"},  // 45499.6 rounds to 45500
        {{"45999\n", "46000\n"}, "46"},                                   // 45999.5 rounds up
        {{"-5500\n"}, "-5"},
        {{"2147483647\n", "2147483647\n"}, "2147483"},  // the sum needs more than 32 bits
        {{"abc\n"}, "InvalidCharacter"},
        {{"45000 \n"}, "InvalidCharacter"},
        {{std::string(65, '1')}, "0"},  // longer than 64 bytes: skipped
        {{}, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        HwmonTree tree;
        tree.write("hwmon/hwmon0/name", "acpitz\n");
        tree.write("hwmon/hwmon0/temp1_input", "99000\n");
        tree.write("hwmon/hwmon1/name", "coretemp\n");
        tree.write("hwmon/hwmon1/temp1_label", "Package id 0\n");
        tree.write("hwmon/hwmon1/temp1_crit", "100000\n");
        // The inputs begin at temp2, so temp1 is a sensor with a label and a limit but no reading.
        for (std::size_t i = 0; i < c.inputs.size(); ++i)
            tree.write("hwmon/hwmon1/temp" + std::to_string(i + 2) + "_input", c.inputs[i]);
        SensorChoice choice;
        EXPECT_EQ(outcome(tree.read(choice)), c.expected);
        // These hold for each case, including those where an input could not be parsed: finding
        // the device and reading it are separate steps.
        EXPECT_TRUE(choice.scanned);
        EXPECT_EQ(choice.kind, SensorKind::coretemp);
        EXPECT_EQ(choice.directory.view(), tree.class_dir() + "/hwmon1/");
    }
}

// Tctl is picked by label, not by number or order; the 70000 under Tccd1 would show as 70.
TEST(CpuTemperature, K10tempUsesTctl) {
    HwmonTree tree;
    tree.write("hwmon/hwmon3/name", "k10temp\n");
    tree.write("hwmon/hwmon3/temp3_label", "Tccd1\n");
    tree.write("hwmon/hwmon3/temp3_input", "70000\n");
    tree.write("hwmon/hwmon3/temp1_label", "Tctl\n");
    tree.write("hwmon/hwmon3/temp1_input", "52375\n");
    SensorChoice choice;
    EXPECT_EQ(outcome(tree.read(choice)), "52");
    tree.write("hwmon/hwmon3/temp1_input", "-5500\n");
    EXPECT_EQ(outcome(tree.read(choice)), "-5");
    // The label must be exactly Tctl.
    for (const char* label : {"Tdie\n", "Tctl2\n", "tctl\n", "Tct\n", " Tctl\n"}) {
        // The labels differ by a longer or shorter text, by case or by a leading blank, so a
        // prefix match or a loose comparison would be caught. The input still holds -5500, and a
        // wrong match would give -5.
        SCOPED_TRACE(label);
        tree.write("hwmon/hwmon3/temp1_label", label);
        EXPECT_EQ(outcome(tree.read(choice)), "0");
    }
}

// Both near misses lack a usable device, so the search ends with none and that answer is kept for
// the second read.
TEST(CpuTemperature, SearchHappensOnceAndNamesMustMatchExactly) {
    HwmonTree tree;
    tree.write("hwmon/a/name", "coretemp \n");
    tree.write("hwmon/b/name", "Coretemp\n");
    tree.mkdir("hwmon/c");  // no name file
    SensorChoice choice;
    EXPECT_EQ(outcome(tree.read(choice)), "0");
    EXPECT_TRUE(choice.scanned);
    EXPECT_EQ(choice.kind, SensorKind::none);
    // A device that appears later is never used.
    tree.write("hwmon/d/name", "coretemp\n");
    tree.write("hwmon/d/temp1_input", "45000\n");
    EXPECT_EQ(outcome(tree.read(choice)), "0");
}

// The names in the order the kernel lists them: the order the search sees.
std::vector<std::string> listing_order(const std::string& directory) {
    std::vector<std::string> names;
    DIR* listing = ::opendir(directory.c_str());
    // A directory that cannot be opened gives no names, because the condition is then null from
    // the start.
    while (const dirent* entry = listing != nullptr ? ::readdir(listing) : nullptr) {
        if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..") names.push_back(entry->d_name);
    }
    if (listing != nullptr) ::closedir(listing);
    return names;
}

// Names and kinds give no priority: the device listed first is used. Each has its own temperature,
// so the result tells which one was picked.
TEST(CpuTemperature, FirstMatchingDeviceInListingOrderWins) {
    HwmonTree tree;
    const std::map<std::string, std::pair<std::string, std::string>> devices = {
        {"hwmon1", {"coretemp", "41000\n"}}, {"hwmon2", {"k10temp", "42000\n"}}, {"hwmon3", {"coretemp", "43000\n"}}};
    for (const auto& [entry, device] : devices) {
        tree.write("hwmon/" + entry + "/name", device.first + "\n");
        tree.write("hwmon/" + entry + "/temp1_input", device.second);
        // k10temp needs this label to give a reading; the coretemp devices get it too, so any of
        // the three can come first.
        tree.write("hwmon/" + entry + "/temp1_label", "Tctl\n");
    }
    // Taken after all writes, as adding entries could change the order. The three devices ensure
    // that front has an element.
    const std::string first = listing_order(tree.class_dir()).front();
    SensorChoice choice;
    // A single input is its own mean, so the first two digits of 41000 are the degrees expected.
    EXPECT_EQ(outcome(tree.read(choice)), devices.at(first).second.substr(0, 2));
    EXPECT_EQ(choice.directory.view(), tree.class_dir() + "/" + first + "/");
}

TEST(CpuTemperature, DotEntriesAreNeverDevices) {
    // "." and ".." would name the class directory and its parent: a "name"
    // file there must not make them a sensor.
    HwmonTree tree;
    // Seen from the class directory this pair belongs to "..", and the pair under hwmon to ".".
    // Taking either as a device would give coretemp and 45.
    tree.write("name", "coretemp\n");
    tree.write("temp1_input", "45000\n");
    // These files are also entries of the class directory themselves; nothing can be opened below
    // a regular file, so they are passed over.
    tree.write("hwmon/name", "coretemp\n");
    tree.write("hwmon/temp1_input", "45000\n");
    SensorChoice choice;
    EXPECT_EQ(outcome(tree.read(choice)), "0");
    EXPECT_EQ(choice.kind, SensorKind::none);
}

TEST(CpuTemperature, MissingClassOrDirectoryIsAnError) {
    HwmonTree tree;
    SensorChoice choice;
    EXPECT_EQ(outcome(tree.read(choice)), "FileNotFound");
    tree.write("hwmon/x/name", "coretemp\n");
    SensorChoice found;
    // A coretemp device without inputs is still found and stored, which the next step relies on.
    EXPECT_EQ(outcome(tree.read(found)), "0");
    std::filesystem::remove_all(tree.path("hwmon/x"));
    EXPECT_EQ(outcome(tree.read(found)), "FileNotFound");
}

TEST(CpuTemperature, SensorPathBeyond256BytesIsNoSpaceLeft) {
    HwmonTree tree;
    // Entry names of up to 255 bytes fit the directory but not the path of
    // the "name" file once the class directory is added.
    tree.write("hwmon/" + std::string(250, 'h') + "/name", "coretemp\n");
    // The slash, the 250-byte entry and "/name" already make 256 bytes before the class directory
    // is counted.
    SensorChoice choice;
    EXPECT_EQ(outcome(tree.read(choice)), "NoSpaceLeft");
}

}  // namespace
