// brightness: reads ("get") or sets ("set") the brightness of one display in
// percent and prints one answer line. A request that cannot be carried out
// is answered with "-1" and status 0; only a failure to collect the
// arguments or to write standard output ends with an error line, status 1.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "brightness/connector_name.hpp"
#include "brightness/monitor.hpp"
#include "brightness/panel.hpp"
#include "common/arena.hpp"
#include "common/arguments.hpp"
#include "common/decimal.hpp"
#include "common/io.hpp"
#include "common/entry_point.hpp"

namespace {

Result<void> print_percent(std::uint8_t percent) {
    TRY(write_all(1, format_decimal_integer(percent).view()));
    return write_all(1, "\n");
}

Result<void> print_failure_marker() { return write_all(1, "-1\n"); }

Result<void> print_answer(const Result<std::uint8_t>& percent) {
    return percent ? print_percent(*percent) : print_failure_marker();
}

Result<void> answer_request(std::span<const std::string_view> arguments, Arena& arena) {
    if (arguments.size() <= 1) return print_failure_marker();
    const std::string_view command = arguments[1];
    if (command == "get" && arguments.size() >= 3) {
        const std::string_view connector = arguments[2];
        return print_answer(is_internal_panel(connector) ? read_panel_percent(connector, arena)
                                                         : read_monitor_percent(connector, arena));
    }
    if (command == "set" && arguments.size() >= 4) {
        const std::string_view connector = arguments[2];
        // A percentage the parse refuses touches no device, file or child.
        const Result<std::uint8_t> percent = parse_unsigned_decimal<std::uint8_t>(arguments[3]);
        if (!percent) return print_failure_marker();
        const Result<void> written = is_internal_panel(connector) ? write_panel_percent(connector, *percent, arena)
                                                                  : write_monitor_percent(connector, *percent, arena);
        return written ? print_percent(*percent) : print_failure_marker();
    }
    return print_failure_marker();
}

Result<void> brightness_main(int argc, char** argv) {
    // The run's first arena block lives on the stack: a panel request never
    // needs more, and the monitor path draws on malloc only beyond it.
    alignas(std::max_align_t) std::array<std::byte, 16 * 1024> first_block;
    Arena arena(first_block);
    const std::span<const std::string_view> arguments = TRY(collect_arguments(arena, argc, argv));
    return answer_request(arguments, arena);
}

}  // namespace

int main(int argc, char** argv) { return run_program(argc, argv, brightness_main); }
