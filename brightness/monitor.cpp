/*
 * Turns a connector into ddcutil calls and getvcp's output into a percentage. Reading and writing
 * both find the address through the steps of request_steps.hpp. Reading leaves the getvcp call to
 * those steps as well, while writing runs setvcp itself.
 */
#include "brightness/monitor.hpp"

#include "brightness/ddcutil.hpp"
#include "brightness/request_steps.hpp"
#include "common/text.hpp"

MonitorAddress address_of_listed_display(const ListedDisplay& display) {
    if (display.i2c_bus) return MonitorAddress{"--bus", format_decimal_integer(*display.i2c_bus)};
    return MonitorAddress{"--display", format_decimal_integer(display.number)};
}

std::array<std::string_view, 5> getvcp_arguments(const MonitorAddress& address) {
    return {"ddcutil", "getvcp", "10", address.option, address.value.view()};
}

// "current value =    50, max value =   100" gives 50: the trim drops the padding before the
// number. Without a comma the value may be cut short, so it is refused.
Result<std::uint8_t> parse_vcp_value(std::string_view output) {
    constexpr std::string_view marker = "current value = ";
    const std::size_t start = output.find(marker);
    if (start == std::string_view::npos) return fail(FailureKind::BrightnessNotFound);
    const std::string_view rest = output.substr(start + marker.size());
    const std::size_t comma = rest.find(',');
    if (comma == std::string_view::npos) return fail(FailureKind::BrightnessNotFound);
    return parse_unsigned_decimal<std::uint8_t>(trim(rest.substr(0, comma), blanks_and_line_ends));
}

Result<std::uint8_t> read_monitor_percent(std::string_view connector, Arena& arena) {
    MonitorRoad road{.arena = arena};
    return get_monitor_percent(connector, road);
}

Result<void> write_monitor_percent(std::string_view connector, std::uint8_t percent, Arena& arena) {
    MonitorRoad road{.arena = arena};
    // The address and the value below stay in named locals because argv holds only views of their
    // digits.
    const MonitorAddress address = TRY(address_monitor(connector, road));
    const DecimalText value = format_decimal_integer(percent);
    const std::string_view argv[] = {"ddcutil", "setvcp", "10", value.view(), address.option, address.value.view()};
    // Only success counts here; what setvcp prints is dropped.
    TRY(run_ddcutil(arena, argv, vcp_output_limit));
    return {};
}
