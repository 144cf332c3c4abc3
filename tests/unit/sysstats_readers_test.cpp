/*
 * Tests the parsers and readers behind the system figures: interval, processor, memory, disk and
 * temperature. Parsers get literal text, while the processor and temperature readers get files in
 * a FixtureTree, so their results do not depend on the machine. Most results are compared as text
 * through outcome. The temperature tests pass a SensorChoice from one read to the next, because
 * the sensor found first is kept there.
 */
#include <gtest/gtest.h>

#include <string>

#include "fixture_tree.hpp"
#include "sysstats/cpu.hpp"
#include "sysstats/disk.hpp"
#include "sysstats/interval.hpp"
#include "sysstats/memory.hpp"
#include "sysstats/temperature.hpp"

namespace {

// Turns a result into text so that values and failure names share one column in the tables.
template <class T>
std::string outcome(const Result<T>& result) {
    if (!result) return std::string(failure_name(result.error()));
    // if constexpr is needed: to_string has no form for a CpuSample, so the other branch must not
    // be compiled for it.
    if constexpr (std::is_same_v<T, CpuSample>) {
        return std::to_string(result->idle) + "/" + std::to_string(result->total);
    } else {
        return std::to_string(*result);
    }
}

// Values are in nanoseconds, so 250ms is 250 * 1000000. A minus sign is accepted for zero but
// gives Overflow for 5, and an underscore may group digits.
TEST(ParseInterval, Cases) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"10s", "10000000000"}, {"2m", "120000000000"}, {"1h", "3600000000000"}, {"250ms", "250000000"},
        {"0s", "0"}, {"-0s", "0"}, {"+5s", "5000000000"}, {"1_000ms", "1000000000"}, {"0ms", "0"},
        {"5", "InvalidFormat"}, {"s", "InvalidFormat"}, {"", "InvalidFormat"}, {"ms", "InvalidCharacter"},
        {"1.5s", "InvalidCharacter"}, {"5x", "InvalidUnit"}, {"-5s", "Overflow"}, {"5 s", "InvalidCharacter"},
        {"5S", "InvalidUnit"}, {"18446744073709551615ms", "Overflow"},  // the product does not fit 64 bits
        {"18446744073s", "18446744073000000000"}, {"18446744074s", "Overflow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(outcome(parse_interval(c.text)), c.expected);
    }
}

// The total is the sum of the first five counters and idle is the fourth plus the fifth: 1 2 3 4 5
// gives 9/15. Counters that are absent count as 0, and later ones are left out, so the 7 8 9 of
// the first case do not change 1000. The data must begin with "cpu" and a blank; a tab will not
// do.
TEST(CpuSample, ParsesTheAggregateLine) {
    const struct {
        const char* data;
        const char* expected;  // idle/total or the failure
    } cases[] = {
        {"cpu  100 0 50 850 0 7 8 9 0 0\ncpu0 1 2 3 4 5\n", "850/1000"},
        {"cpu 1 2 3 4 5", "9/15"},
        {"cpu 1 2 3\n", "0/6"},
        {"cpu    \n", "0/0"},
        {"cpu0 1 2 3 4 5\n", "NoCpuLine"},
        {"cpu\t1 2 3 4 5\n", "NoCpuLine"},
        {"", "NoCpuLine"},
        {"intr 5\ncpu 1 2 3 4 5\n", "NoCpuLine"},
        {"cpu 1 2\t3 4 5\n", "InvalidCharacter"},
        {"cpu 1 2 3 4 x5 6\n", "InvalidCharacter"},
        {"cpu 1 2 3 4 5 garbage\n", "9/15"},  // only five counters are read
        {"cpu 18446744073709551616 0 0 0 0\n", "Overflow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(outcome(parse_cpu_sample(c.data)), c.expected);
    }
}

TEST(CpuUsage, BusyShareBetweenSamples) {
    // The total grew by 50 and idle by 30, so 20 of 50 were busy.
    EXPECT_DOUBLE_EQ(cpu_busy_percent({850, 1000}, {880, 1050}), 40.0);
    // Equal samples leave a difference of 0 to divide by; the answer is defined as 0.
    EXPECT_DOUBLE_EQ(cpu_busy_percent({850, 1000}, {850, 1000}), 0.0);
    EXPECT_DOUBLE_EQ(cpu_busy_percent({0, 6}, {0, 9}), 100.0);
    EXPECT_DOUBLE_EQ(cpu_busy_percent({10, 20}, {20, 30}), 0.0);  // only iowait grew
}

TEST(CpuUsage, ReadsTheFileTwice) {
    FixtureTree tree;
    tree.write("stat", "cpu  100 0 50 850 0 0 0 0 0 0\n");
    DataBuffer buffer;
    const auto usage = read_cpu_usage(buffer, tree.path("stat").c_str());
    ASSERT_TRUE(usage);
    // Both reads see the same counters, so nothing has changed between them. A share taken from
    // one sample alone would be 15.
    EXPECT_EQ(*usage, 0.0);
    const auto missing = read_cpu_usage(buffer, tree.path("none").c_str());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), FailureKind::FileNotFound);
}

// The lines may come in either order: 200 - 50 kB gives 0.000150 and 75 % with MemAvailable first.
// An empty text is a zero result, not a failure, but a malformed or too large number is a failure.
TEST(MemoryUsage, Cases) {
    const struct {
        const char* data;
        const char* expected;  // mem/memper or the failure
    } cases[] = {
        {"MemTotal:       16000000 kB\nMemFree:          100 kB\nMemAvailable:    4000000 kB\n", "12.000000/75.000000"},
        {"MemTotal:       16000000 kB\nMemFree:          100 kB\n", "16.000000/100.000000"},
        {"MemTotal:\nMemAvailable: 5 kB\n", "0.000000/0.000000"},  // more available than total counts as none used
        {"MemTotal: 12a4 kB\n", "InvalidCharacter"},
        {"MemTotal: 99999999999999999999 kB\n", "Overflow"},
        {"MemTotal: 100 kB\nMemTotal: 200 kB\nMemAvailable: 50 kB\n", "0.000200/100.000000"},
        {"MemAvailable: 50 kB\nMemTotal: 200 kB\n", "0.000150/75.000000"},
        {"", "0.000000/0.000000"},
        {"MemTotal: 200", "0.000200/100.000000"},  // a line cut short by the read
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        const auto usage = parse_memory_usage(c.data);
        const std::string text = usage ? std::to_string(usage->used_millions_kb) + "/" + std::to_string(usage->used_percent)
                                       : std::string(failure_name(usage.error()));
        EXPECT_EQ(text, c.expected);
    }
}

TEST(DiskUsage, Figures) {
    // Of 1000 blocks 400 are free, so 600 are used; the share is taken of used plus available, 600
    // / (600 + 350), not of all blocks.
    EXPECT_NEAR(disk_used_percent({4096, 1000, 400, 350}), 63.157894736842, 1e-9);
    // With no blocks at all the division would be 0 by 0, so the result is fixed at 0.
    EXPECT_EQ(disk_used_percent({4096, 0, 0, 0}), 0.0);
    EXPECT_EQ(disk_used_percent({4096, 1000, 250, 250}), 75.0);
    // A path that cannot be queried gives the fixed figure 3.0 instead of a failure.
    EXPECT_EQ(read_disk_usage("/nonexistent/path"), 3.0);
    // The real figure differs between machines, so only its range is checked.
    const double root = read_disk_usage("/");
    EXPECT_GE(root, 0.0);
    EXPECT_LE(root, 100.0);
}

// An hwmon class tree: devices by entry name, each with its own files.
struct HwmonTree : FixtureTree {
    std::string class_dir() const { return path("hwmon"); }
    // Hides the file-reading member of the base. The path buffer is new on each call, so only
    // choice carries anything from one read to the next.
    Result<std::int32_t> read(SensorChoice& choice) {
        SensorPath path;
        return read_cpu_temperature(choice, path, class_dir());
    }
};

// Inputs are thousandths of a degree. The mean is rounded to a whole thousandth and then cut
// towards zero to degrees: 45499.6 becomes 45500 and then 45, and -5500 becomes -5.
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
        // A device of another kind with a high reading: 99 in a result would mean that it had been
        // used.
        tree.write("hwmon/hwmon0/name", "acpitz\n");
        tree.write("hwmon/hwmon0/temp1_input", "99000\n");
        tree.write("hwmon/hwmon1/name", "coretemp\n");
        tree.write("hwmon/hwmon1/temp1_label", "Package id 0\n");
        tree.write("hwmon/hwmon1/temp1_crit", "100000\n");
        // Numbering starts at 2 because temp1 has only a label and a limit. Reading either as an
        // input would break the mean or fail to parse.
        for (std::size_t i = 0; i < c.inputs.size(); ++i)
            tree.write("hwmon/hwmon1/temp" + std::to_string(i + 2) + "_input", c.inputs[i]);
        SensorChoice choice;
        EXPECT_EQ(outcome(tree.read(choice)), c.expected);
        // The choice is recorded even when the reading itself fails, as it does for "abc".
        EXPECT_TRUE(choice.scanned);
        EXPECT_EQ(choice.kind, SensorKind::coretemp);
        // The kept directory ends in a slash, ready for a file name to be added.
        EXPECT_EQ(choice.directory.view(), tree.class_dir() + "/hwmon1/");
    }
}

// Only the input labelled Tctl counts, so 70000 is passed over and 52375 gives 52. The same choice
// is used throughout, which shows that values and labels are read again each time.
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
    tree.write("hwmon/hwmon3/temp1_label", "Tdie\n");
    EXPECT_EQ(outcome(tree.read(choice)), "0");
}

// A trailing blank or a capital letter is enough to miss, and an entry without a name file is
// skipped without an error.
TEST(CpuTemperature, SearchHappensOnceAndNamesMustMatchExactly) {
    HwmonTree tree;
    tree.write("hwmon/a/name", "coretemp \n");
    tree.write("hwmon/b/name", "Coretemp\n");
    tree.mkdir("hwmon/c");  // no name file
    SensorChoice choice;
    EXPECT_EQ(outcome(tree.read(choice)), "0");
    // scanned together with the kind none records a finished search that found nothing; later
    // reads do not repeat it.
    EXPECT_TRUE(choice.scanned);
    EXPECT_EQ(choice.kind, SensorKind::none);
    // A device that appears later is never used.
    tree.write("hwmon/d/name", "coretemp\n");
    tree.write("hwmon/d/temp1_input", "45000\n");
    EXPECT_EQ(outcome(tree.read(choice)), "0");
}

TEST(CpuTemperature, MissingClassOrDirectoryIsAnError) {
    HwmonTree tree;
    SensorChoice choice;
    // The class directory does not exist yet, since the tree creates directories only when
    // something is written.
    EXPECT_EQ(outcome(tree.read(choice)), "FileNotFound");
    tree.write("hwmon/x/name", "coretemp\n");
    // A fresh choice keeps this part independent of what the failed search left behind.
    SensorChoice found;
    EXPECT_EQ(outcome(tree.read(found)), "0");
    std::filesystem::remove_all(tree.path("hwmon/x"));
    // The directory found earlier is opened again and its loss is reported; no new search takes
    // place.
    EXPECT_EQ(outcome(tree.read(found)), "FileNotFound");
}

TEST(CpuTemperature, SensorPathBeyond256BytesIsNoSpaceLeft) {
    HwmonTree tree;
    // Entry names of up to 255 bytes fit the directory but not the path of
    // the "name" file once the class directory is added.
    tree.write("hwmon/" + std::string(250, 'h') + "/name", "coretemp\n");
    SensorChoice choice;
    // A name that is too long fails the whole search, unlike a missing name file, which only skips
    // the entry.
    EXPECT_EQ(outcome(tree.read(choice)), "NoSpaceLeft");
}

}  // namespace
