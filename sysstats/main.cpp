// sysstats: once per interval, one JSON line with memory, CPU, temperature
// and disk figures, until it is killed or a failure ends it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/arena.hpp"
#include "common/arguments.hpp"
#include "common/io.hpp"
#include "common/entry_point.hpp"
#include "common/clock.hpp"
#include "sysstats/cpu.hpp"
#include "sysstats/disk.hpp"
#include "sysstats/interval.hpp"
#include "sysstats/memory.hpp"
#include "sysstats/data_buffer.hpp"
#include "sysstats/stats_line.hpp"
#include "sysstats/temperature.hpp"

namespace {

std::uint64_t choose_interval(std::span<const std::string_view> arguments) {
    if (arguments.size() < 2) return default_interval_ns;
    const Result<std::uint64_t> interval = parse_interval(arguments[1]);
    if (interval) return *interval;
    // A bad interval is never fatal. The message is a courtesy: if standard
    // error cannot take it, the feed carries on all the same.
    (void)write_all(2, "Invalid duration format. Using default of 3s.\n");
    return default_interval_ns;
}

Result<void> sysstats_main(int argc, char** argv) {
    alignas(std::max_align_t) std::array<std::byte, 1024> first_block;
    Arena arena(first_block);
    const std::span<const std::string_view> arguments = TRY(collect_arguments(arena, argc, argv));
    const std::uint64_t interval = choose_interval(arguments);

    DataBuffer data;
    SensorPath path;
    SensorChoice sensor;
    for (;;) {
        // Every reading comes before the first byte of the line, so a failing
        // reader never leaves half a line behind.
        const MemoryUsage memory = TRY(read_memory_usage(data));
        const double disk = read_disk_usage();
        const double cpu = TRY(read_cpu_usage(data));
        const std::int32_t temperature = TRY(read_cpu_temperature(sensor, path));
        TRY(write_stats_line(1, Stats{
                                    .mem = memory.used_millions_kb,
                                    .cpu = cpu,
                                    .cputemp = temperature,
                                    .memper = memory.used_percent,
                                    .diskper = disk,
                                }));
        sleep_ns(interval);
    }
}

}  // namespace

int main(int argc, char** argv) { return run_program(argc, argv, sysstats_main); }
