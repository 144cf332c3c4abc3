// The parsers of /proc/stat and /proc/meminfo against models of their rules:
// lines and tokens found with std::string and regular expressions, numbers
// read by the decimal model.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "sysstats/cpu.hpp"
#include "sysstats/memory.hpp"
#include "tests/models/decimal_model.hpp"

namespace {

// The tokens of a line: the runs of bytes that are not separators, found
// with a regular expression rather than by scanning as the code does.
std::vector<std::string> split_model(const std::string& line, const std::string& separator_class) {
    const std::regex token("[^" + separator_class + "]+");
    std::vector<std::string> tokens;
    for (auto match = std::sregex_iterator(line.begin(), line.end(), token); match != std::sregex_iterator(); ++match)
        tokens.push_back(match->str());
    return tokens;
}

// No value: the parse must fail (any failure of the right kind is checked
// by the parser's own tests; here only success and the figures matter).
std::optional<CpuSample> model_cpu(const std::string& data) {
    const std::string line = data.substr(0, data.find('\n'));
    if (line.compare(0, 4, "cpu ") != 0) return std::nullopt;
    const std::vector<std::string> tokens = split_model(line, " ");
    CpuSample sample{0, 0};
    for (std::size_t i = 1; i < tokens.size() && i <= 5; ++i) {
        const model::Outcome value = model::parse_unsigned(tokens[i], "18446744073709551615");
        const auto* number = std::get_if<std::uint64_t>(&value);
        if (number == nullptr) return std::nullopt;
        sample.total += *number;
        if (i == 4 || i == 5) sample.idle += *number;
    }
    return sample;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> model_memory(const std::string& data) {
    std::uint64_t total = 0, available = 0;
    int found = 0;
    std::size_t start = 0;
    while (start < data.size() && found < 2) {
        const std::size_t end = data.find('\n', start);
        const std::string line = data.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? data.size() : end + 1;
        const bool is_total = line.find("MemTotal:") != std::string::npos;
        if (!is_total && line.find("MemAvailable:") == std::string::npos) continue;
        const std::vector<std::string> tokens = split_model(line, " kB");
        std::uint64_t value = 0;
        if (tokens.size() >= 2) {
            const model::Outcome parsed = model::parse_unsigned(tokens[1], "18446744073709551615");
            const auto* number = std::get_if<std::uint64_t>(&parsed);
            if (number == nullptr) return std::nullopt;
            value = *number;
        }
        (is_total ? total : available) = value;
        ++found;
    }
    return std::make_pair(total, available);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size > 256 ? 256 : size);  // one 256-byte read

    const Result<CpuSample> sample = parse_cpu_sample(text);
    const std::optional<CpuSample> expected_sample = model_cpu(text);
    if (static_cast<bool>(sample) != expected_sample.has_value()) std::abort();
    if (sample && (sample->idle != expected_sample->idle || sample->total != expected_sample->total)) std::abort();

    const Result<MemoryUsage> memory = parse_memory_usage(text);
    const auto expected_memory = model_memory(text);
    if (static_cast<bool>(memory) != expected_memory.has_value()) std::abort();
    if (memory) {
        const auto [total, available] = *expected_memory;
        const std::uint64_t used = available > total ? 0 : total - available;
        if (memory->used_millions_kb != static_cast<double>(used) / 1e6) std::abort();
        const double percent = total == 0 ? 0.0 : static_cast<double>(used) / static_cast<double>(total) * 100.0;
        if (memory->used_percent != percent) std::abort();
    }
    return 0;
}
