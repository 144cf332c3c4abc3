// External monitors over DDC/CI, through the outside program ddcutil and its
// VCP feature 10 (brightness). The raw VCP value is the percentage.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "brightness/display_lookup.hpp"
#include "common/arena.hpp"
#include "common/decimal.hpp"
#include "common/failure.hpp"

Result<std::uint8_t> read_monitor_percent(std::string_view connector, Arena& arena);
Result<void> write_monitor_percent(std::string_view connector, std::uint8_t percent, Arena& arena);

// The most bytes of standard output that getvcp and setvcp may print.
inline constexpr std::size_t vcp_output_limit = 512;

// How ddcutil is to reach the connector's monitor: "--bus B" where the
// listing names its bus, else "--display N". A display number only holds
// while the same monitors answer as during the detect run; the bus stays
// with the connector, and ddcutil then leaves every other display alone.
struct MonitorAddress {
    std::string_view option;
    DecimalText value;
};
MonitorAddress address_of_listed_display(const ListedDisplay& display);

// "ddcutil getvcp 10" and the address; the views point into `address`.
std::array<std::string_view, 5> getvcp_arguments(const MonitorAddress& address);

// The value after the first "current value = " in getvcp's output, up to the
// next ',', trimmed of blanks and line ends.
Result<std::uint8_t> parse_vcp_value(std::string_view output);
