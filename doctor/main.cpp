// brightness-doctor: walks the steps of "brightness get" for one display or
// every one, says what each step found, and for a display that would answer
// -1 names the step that fails, its error and what to do; without a
// connector also the machine's own checks. It changes nothing: no set, no
// detect cache written or removed, no permission changed.
// Exit status: 0 when every display asked about (without a connector:
// every one connected) would answer a value, 1 when one would answer -1
// (or standard output cannot be written, or memory ran out: then the error
// line), 2 for a usage error.
#include <unistd.h>

#include <cstdlib>
#include <span>
#include <string_view>

#include "brightness/connector_name.hpp"
#include "common/arena.hpp"
#include "common/arguments.hpp"
#include "common/decimal.hpp"
#include "common/entry_point.hpp"
#include "common/io.hpp"
#include "doctor/render.hpp"
#include "doctor/walks.hpp"

namespace {

constexpr int usage_status = 2;
constexpr std::uint32_t max_time_limit_s = 3600;

constexpr std::string_view usage =
    "usage: brightness-doctor [--json] [--time-limit SECONDS] [CONNECTOR...]\n"
    "Walks the steps of `brightness get CONNECTOR` (every connector of /sys/class/drm\n"
    "and the machine's checks when none is named) and says why one would answer -1.\n"
    "  --json                one JSON document instead of lines for people\n"
    "  --time-limit SECONDS  how long each run of ddcutil may take (default 20)\n"
    "Exit status: 0 every display answers a value, 1 one answers -1, 2 usage error.\n";

struct Request {
    bool json = false;
    bool help = false;
    std::uint32_t time_limit_s = default_time_limit_s;
    std::span<const std::string_view> connectors;
    std::string_view unknown_option;
    bool bad_time_limit = false;
};

Request parse_request(std::span<const std::string_view> arguments, Memory& memory) {
    Request request;
    auto* connectors = memory.make_array<std::string_view>(arguments.size());
    std::size_t count = 0;
    bool options_end = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        const bool option = !options_end && argument.starts_with('-') && argument.size() > 1;
        if (option && argument == "--") {
            options_end = true;
        } else if (option && argument == "--json") {
            request.json = true;
        } else if (option && (argument == "--help" || argument == "-h")) {
            request.help = true;
        } else if (option && (argument == "--time-limit" || argument.starts_with("--time-limit="))) {
            const std::string_view value = argument == "--time-limit" ? (i + 1 < arguments.size() ? arguments[++i] : "")
                                                                      : argument.substr(13);
            const auto seconds = parse_unsigned_decimal<std::uint32_t>(value);
            request.bad_time_limit |= !seconds || *seconds == 0 || *seconds > max_time_limit_s;
            if (seconds) request.time_limit_s = *seconds;
        } else if (option) {
            if (request.unknown_option.empty()) request.unknown_option = argument;
        } else if (connectors != nullptr) {
            connectors[count++] = argument;
        }
    }
    request.connectors = std::span<const std::string_view>(connectors, count);
    return request;
}

// Plain output is chosen by any one of three: standard output is no terminal, NO_COLOR is set,
// even to an empty value, or TERM is "dumb". An unset TERM does not count as dumb.
bool is_terminal_for_people() {
    const char* term = std::getenv("TERM");
    return ::isatty(1) == 1 && std::getenv("NO_COLOR") == nullptr && !(term != nullptr && std::string_view(term) == "dumb");
}

ConnectorReport* walk(Machine& machine, std::string_view connector) {
    return is_internal_panel(connector) ? walk_panel(machine, connector) : walk_monitor(machine, connector);
}

Result<int> doctor_main(int argc, char** argv) {
    Arena arena;
    Memory memory(arena);
    const std::span<const std::string_view> arguments = TRY(collect_arguments(arena, argc, argv));
    const Request request = parse_request(arguments, memory);
    if (request.help) {
        TRY(write_all(1, usage));
        return 0;
    }
    if (!request.unknown_option.empty() || request.bad_time_limit) {
        if (request.bad_time_limit) {
            (void)write_all(2, "brightness-doctor: --time-limit takes whole seconds from 1 to ");
            (void)write_all(2, format_decimal_integer(max_time_limit_s).view());
        } else {
            (void)write_all(2, "brightness-doctor: unknown option ");
            (void)write_all(2, request.unknown_option);
        }
        (void)write_all(2, "\n");
        (void)write_all(2, usage);
        return usage_status;
    }
    Machine machine(memory, request.time_limit_s);
    Report report;
    Output out(1);
    PeopleRenderer people(out, machine, PeopleStyle{is_terminal_for_people()});
    bool every_display_answers = true;
    const auto take = [&](std::string_view connector, bool all) -> Result<void> {
        ConnectorReport* walked = walk(machine, connector);
        if (walked == nullptr || memory.exhausted()) return fail(FailureKind::OutOfMemory);
        // An empty port, a writeback connector: nothing there to answer.
        const bool nothing = walked->drm != nullptr && (walked->drm->status == "disconnected" || connector.starts_with("Writeback"));
        walked->nothing_connected = nothing;
        every_display_answers &= walked->answer >= 0 || (all && nothing);
        report.connectors.append(memory, walked);
        if (request.json) return {};
        people.render_connector(*walked);
        return out.flush();
    };
    if (request.connectors.empty()) {
        if (machine.connectors().empty() && !request.json) out.add("no DRM connectors in /sys/class/drm\n");
        std::string_view previous;
        for (const DrmConnector& connector : machine.connectors()) {
            // brightness knows a connector by its name only: one walk a name.
            if (connector.name != previous) TRY(take(connector.name, true));
            previous = connector.name;
        }
        report.checks = check_machine(machine);
        if (memory.exhausted() || report.checks == nullptr) return fail(FailureKind::OutOfMemory);
        if (!request.json) people.render_checks(*report.checks);
    } else {
        for (const std::string_view connector : request.connectors) TRY(take(connector, false));
    }
    if (memory.exhausted()) return fail(FailureKind::OutOfMemory);
    if (request.json) render_json(out, report, machine);
    TRY(out.flush());
    return every_display_answers ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return run_program_with_status(argc, argv, doctor_main); }
