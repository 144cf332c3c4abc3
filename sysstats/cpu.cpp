#include "sysstats/cpu.hpp"

#include <fcntl.h>

#include "common/decimal.hpp"
#include "common/io.hpp"
#include "common/sleep.hpp"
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
    if (second.total == first.total) return 0.0;
    const auto idle = static_cast<double>(second.idle - first.idle);
    const auto total = static_cast<double>(second.total - first.total);
    return (1.0 - idle / total) * 100.0;
}

Result<double> read_cpu_usage(DataBuffer& buffer, const char* path) {
    const CpuSample first = TRY(read_cpu_sample(buffer, path));
    sleep_ns(cpu_window_ns);
    const CpuSample second = TRY(read_cpu_sample(buffer, path));
    return cpu_busy_percent(first, second);
}
