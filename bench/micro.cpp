// Micro-benchmarks of the text conversions that run in every cycle.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string_view>
#include <vector>

#include "common/decimal.hpp"
#include "common/float_format.hpp"

namespace {

// Figures like those of a stats line: percentages and memory in millions.
std::vector<double> sample_figures() {
    // The fixed seed gives the same figures on each call, so the two benchmarks that use them
    // convert identical input.
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> percent(0.0, 100.0);
    // The count is a power of two: callers wrap their index with & 1023, which must change along
    // with it.
    std::vector<double> values(1024);
    for (double& value : values) value = percent(random);
    return values;
}

// The figures are made before the timed loop, so generating them is not measured.
void format_one_decimal_figures(benchmark::State& state) {
    const std::vector<double> values = sample_figures();
    std::size_t i = 0;
    for (auto _ : state) {
        const OneDecimalText text = format_one_decimal(values[i++ & 1023]);
        // Without this the result would be unused and the compiler could drop the conversion being
        // timed.
        benchmark::DoNotOptimize(text.view().data());
    }
}
BENCHMARK(format_one_decimal_figures);

// The baseline for format_one_decimal_figures: same values and same index pattern, with the C
// library doing the formatting.
void snprintf_one_decimal_figures(benchmark::State& state) {
    const std::vector<double> values = sample_figures();
    std::array<char, 400> buffer;
    std::size_t i = 0;
    for (auto _ : state) {
        const int length = std::snprintf(buffer.data(), buffer.size(), "%.1f", values[i++ & 1023]);
        benchmark::DoNotOptimize(length);
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(snprintf_one_decimal_figures);

// Beyond the exact fast path: the shortest digits come from std::to_chars.
void format_one_decimal_large(benchmark::State& state) {
    // The largest finite double, with 309 digits before the decimal point.
    double value = 1.7976931348623157e308;
    for (auto _ : state) {
        // Makes the compiler treat the value as possibly changed, so it can't work out the text
        // once and reuse it for each pass.
        benchmark::DoNotOptimize(value);
        const OneDecimalText text = format_one_decimal(value);
        benchmark::DoNotOptimize(text.view().data());
    }
}
BENCHMARK(format_one_decimal_large);

void snprintf_one_decimal_large(benchmark::State& state) {
    double value = 1.7976931348623157e308;
    // The longest text here is 309 digits, a point, one decimal and the NUL, 312 bytes, so nothing
    // is cut off.
    std::array<char, 400> buffer;
    for (auto _ : state) {
        benchmark::DoNotOptimize(value);
        const int length = std::snprintf(buffer.data(), buffer.size(), "%.1f", value);
        benchmark::DoNotOptimize(length);
    }
}
BENCHMARK(snprintf_one_decimal_large);

// The view is built once, keeping the length scan of the text out of the timing. It is then made
// opaque on each pass so that parsing can't be folded into a constant. The Result is kept but not
// checked: text that fails to parse would time the failure path.
template <class T>
void parse_unsigned(benchmark::State& state, const char* text) {
    std::string_view view(text);
    for (auto _ : state) {
        benchmark::DoNotOptimize(view);
        const Result<T> value = parse_unsigned_decimal<T>(view);
        benchmark::DoNotOptimize(value);
    }
}
// These wrappers give each instance a plain function name, which BENCHMARK_CAPTURE needs to build
// its identifiers and the reported name.
void parse_unsigned_64(benchmark::State& state, const char* text) { parse_unsigned<std::uint64_t>(state, text); }
void parse_unsigned_32(benchmark::State& state, const char* text) { parse_unsigned<std::uint32_t>(state, text); }
void parse_unsigned_8(benchmark::State& state, const char* text) { parse_unsigned<std::uint8_t>(state, text); }
BENCHMARK_CAPTURE(parse_unsigned_64, proc_counter, "2579170");
// Has seven digits like the counter above, so the two differ in the separators rather than in
// digit count.
BENCHMARK_CAPTURE(parse_unsigned_64, with_underscores, "1_000_000");
BENCHMARK_CAPTURE(parse_unsigned_32, raw_brightness, "96000");
BENCHMARK_CAPTURE(parse_unsigned_8, percent, "75");

// The input carries no sign, so handling of a leading minus is not measured.
void parse_signed(benchmark::State& state) {
    std::string_view view("45000");
    for (auto _ : state) {
        benchmark::DoNotOptimize(view);
        const Result<std::int32_t> value = parse_signed_decimal(view);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(parse_signed);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace; it runs the benchmarks
// registered above.
BENCHMARK_MAIN();
