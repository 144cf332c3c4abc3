// External monitors over DDC/CI, through the outside program ddcutil and its
// VCP feature 10 (brightness). The raw VCP value is the percentage.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/arena.hpp"
#include "common/failure.hpp"

Result<std::uint8_t> read_monitor_percent(std::string_view connector, Arena& arena);
Result<void> write_monitor_percent(std::string_view connector, std::uint8_t percent, Arena& arena);

// The value after the first "current value = " in getvcp's output, up to the
// next ',', trimmed of blanks and line ends.
Result<std::uint8_t> parse_vcp_value(std::string_view output);
