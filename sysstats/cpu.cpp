#include "sysstats/cpu.hpp"

#include <fcntl.h>

#include "common/clock.hpp"
#include "common/decimal.hpp"
#include "common/io.hpp"
#include "common/text.hpp"

Result<CpuSample> parse_cpu_sample(std::string_view data) {
    const std::string_view line = data.substr(0, data.find('\n'));
    if (!line.starts_with("cpu ")) return fail(FailureKind::NoCpuLine);
    // Tokens are cut at blanks only (a tab belongs to its token); the first
    // is "cpu" itself, then at most five counters.
    CpuSample sample{0, 0};
    std::string_view rest = line.substr(4);
    const auto is_blank = [](char byte) { return byte == ' '; };
    for (int column = 1; column <= 5; ++column) {
        const std::string_view token = next_token(rest, is_blank);
        if (token.empty()) break;
        const std::uint64_t ticks = TRY(parse_unsigned_decimal<std::uint64_t>(token));
        sample.total += ticks;
        if (column == 4 || column == 5) sample.idle += ticks;  // idle and iowait
    }
    return sample;
}

Result<CpuSample> read_cpu_sample(DataBuffer& buffer, const char* path) {
    const Fd file = TRY(open_file(path, O_RDONLY));
    // One read: a second could see counters of a later moment. The counters
    // needed come first on the first line.
    const std::size_t length = TRY(read_once(file.get(), buffer));
    return parse_cpu_sample(std::string_view(buffer.data(), length));
}

double cpu_busy_percent(const CpuSample& first, const CpuSample& second) {
    // The differences are taken modulo 2^64 and read as signed: a counter
    // that wrapped still shows its true growth, and one that went backwards
    // (the kernel's iowait can, see proc(5)) shows as negative and counts
    // as no growth at all.
    const auto growth = [](std::uint64_t before, std::uint64_t after) {
        const auto difference = static_cast<std::int64_t>(after - before);
        return difference < 0 ? std::int64_t{0} : difference;
    };
    const std::int64_t idle = growth(first.idle, second.idle);
    const std::int64_t total = growth(first.total, second.total);
    // No tick at all, or more idle time than time: no busy share.
    if (total == 0 || idle >= total) return 0.0;
    return (1.0 - static_cast<double>(idle) / static_cast<double>(total)) * 100.0;
}

Result<double> read_cpu_usage(DataBuffer& buffer, const char* path) {
    const CpuSample first = TRY(read_cpu_sample(buffer, path));
    sleep_ns(cpu_window_ns);
    const CpuSample second = TRY(read_cpu_sample(buffer, path));
    return cpu_busy_percent(first, second);
}
