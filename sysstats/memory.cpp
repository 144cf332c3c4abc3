#include "sysstats/memory.hpp"

#include <fcntl.h>

#include <cstdint>

#include "common/decimal.hpp"
#include "common/io.hpp"
#include "common/text.hpp"

namespace {

// The second token of a line cut at blanks, 'k' and 'B' ("MemTotal:", the
// number, the "kB"); a line without one is worth 0.
Result<std::uint64_t> value_of_line(std::string_view line) {
    const auto is_separator = [](char byte) { return byte == ' ' || byte == 'k' || byte == 'B'; };
    (void)next_token(line, is_separator);  // the key
    const std::string_view value = next_token(line, is_separator);
    if (value.empty()) return std::uint64_t{0};
    return parse_unsigned_decimal<std::uint64_t>(value);
}

}  // namespace

Result<MemoryUsage> parse_memory_usage(std::string_view data) {
    std::uint64_t total = 0;
    std::uint64_t available = 0;
    int found = 0;
    while (!data.empty() && found < 2) {
        const std::size_t line_end = data.find('\n');
        const std::string_view line = data.substr(0, line_end);
        data = line_end == std::string_view::npos ? std::string_view() : data.substr(line_end + 1);
        if (line.find("MemTotal:") != std::string_view::npos) {
            total = TRY(value_of_line(line));
            ++found;
        } else if (line.find("MemAvailable:") != std::string_view::npos) {
            available = TRY(value_of_line(line));
            ++found;
        }
    }
    // More available than total happens only with a missing or garbled
    // total; count nothing as used rather than a wrapped-around figure.
    const std::uint64_t used = available > total ? 0 : total - available;
    return MemoryUsage{
        .used_millions_kb = static_cast<double>(used) / 1'000'000.0,
        .used_percent = total == 0 ? 0.0 : static_cast<double>(used) / static_cast<double>(total) * 100.0,
    };
}

Result<MemoryUsage> read_memory_usage(DataBuffer& buffer, const char* path) {
    const Fd file = TRY(open_file(path, O_RDONLY));
    // One read: the two lines needed come first, well inside 256 bytes.
    const std::size_t length = TRY(read_once(file.get(), buffer));
    return parse_memory_usage(std::string_view(buffer.data(), length));
}
