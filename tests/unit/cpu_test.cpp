#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <thread>

#include "fixture_tree.hpp"
#include "sysstats/cpu.hpp"

namespace {

std::string sample_text(const Result<CpuSample>& sample) {
    if (!sample) return std::string(failure_name(sample.error()));
    return std::to_string(sample->idle) + "/" + std::to_string(sample->total);
}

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
        EXPECT_EQ(sample_text(parse_cpu_sample(c.data)), c.expected);
    }
}

TEST(CpuUsage, BusyShareBetweenSamples) {
    EXPECT_DOUBLE_EQ(cpu_busy_percent({850, 1000}, {880, 1050}), 40.0);
    EXPECT_DOUBLE_EQ(cpu_busy_percent({850, 1000}, {850, 1000}), 0.0);
    EXPECT_DOUBLE_EQ(cpu_busy_percent({0, 6}, {0, 9}), 100.0);
    EXPECT_DOUBLE_EQ(cpu_busy_percent({10, 20}, {20, 30}), 0.0);  // only iowait grew
}

TEST(CpuUsage, CountersThatGoBackOrWrapStayInRange) {
    constexpr std::uint64_t top = ~std::uint64_t{0};
    const struct {
        CpuSample first;
        CpuSample second;
        double expected;
    } cases[] = {
        {{850, 1000}, {840, 1050}, 100.0},   // iowait went back: no idle growth
        {{850, 1000}, {900, 990}, 0.0},      // the total went back: no growth at all
        {{850, 1000}, {950, 1050}, 0.0},     // more idle than total growth
        {{850, 1000}, {900, 1050}, 0.0},     // all of it idle
        {{top - 9, top - 19}, {10, 30}, 60.0},  // both wrapped: idle grew 20, total 50
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.second.idle) + "/" + std::to_string(c.second.total));
        const double figure = cpu_busy_percent(c.first, c.second);
        EXPECT_DOUBLE_EQ(figure, c.expected);
        EXPECT_FALSE(std::signbit(figure));
    }
}

TEST(CpuUsage, ReadsTheFileTwice) {
    // A FIFO hands out a different sample at each open, as the kernel's
    // file changes between the two reads.
    FixtureTree tree;
    const std::string fifo = tree.path("stat");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread kernel([&] {
        for (const std::string_view sample : {"cpu  100 0 50 850 0 0 0 0 0 0\n", "cpu  110 0 60 880 0 0 0 0 0 0\n"}) {
            const int file = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
            if (file < 0) return;
            (void)!::write(file, sample.data(), sample.size());
            // Held open until the reader has closed its end (POLLERR), so
            // that the next open waits for the reader's next open.
            pollfd wait_for_reader{file, 0, 0};
            while (::poll(&wait_for_reader, 1, -1) >= 0 && !(wait_for_reader.revents & POLLERR)) {
            }
            ::close(file);
        }
    });
    DataBuffer buffer;
    const auto usage = read_cpu_usage(buffer, fifo.c_str());
    kernel.join();
    ASSERT_TRUE(usage);
    EXPECT_DOUBLE_EQ(*usage, 40.0);
    const auto missing = read_cpu_usage(buffer, tree.path("none").c_str());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), FailureKind::FileNotFound);
}

}  // namespace
