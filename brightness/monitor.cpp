#include "brightness/monitor.hpp"

#include "brightness/ddcutil.hpp"
#include "brightness/display_lookup.hpp"
#include "common/decimal.hpp"
#include "common/text.hpp"

namespace {

constexpr std::size_t vcp_output_limit = 512;

Result<DecimalText> display_number_text(std::string_view connector, Arena& arena) {
    const std::optional<std::uint8_t> display = TRY(lookup_display_number(connector, arena));
    if (!display) return fail(FailureKind::ConnectorNotListed);
    return format_decimal_integer(*display);
}

}  // namespace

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
    const DecimalText display = TRY(display_number_text(connector, arena));
    const std::string_view argv[] = {"ddcutil", "getvcp", "10", "--display", display.view()};
    return parse_vcp_value(TRY(run_ddcutil(arena, argv, vcp_output_limit)));
}

Result<void> write_monitor_percent(std::string_view connector, std::uint8_t percent, Arena& arena) {
    const DecimalText display = TRY(display_number_text(connector, arena));
    const DecimalText value = format_decimal_integer(percent);
    const std::string_view argv[] = {"ddcutil", "setvcp", "10", value.view(), "--display", display.view()};
    TRY(run_ddcutil(arena, argv, vcp_output_limit));
    return {};
}
