#pragma once

#include <cstdint>
#include <string_view>

#include "common/failure.hpp"

inline constexpr std::uint64_t default_interval_ns = 3'000'000'000;

// "<number><unit>" with the unit ms, s, m or h to nanoseconds. The number
// follows the unsigned decimal grammar at 64 bits; a product with the unit
// that does not fit 64 bits is refused too (Overflow).
Result<std::uint64_t> parse_interval(std::string_view text);
