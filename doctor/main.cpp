// brightness-doctor: walks the steps of "brightness get" for one display or
// every one, says what each step found, and for a display that would answer
// -1 names the step that fails, its error and what to do; without a
// connector also the machine's own checks. It changes nothing: no set, no
// detect cache written or removed, no permission changed.
// Exit status: 0 when every connector asked about would answer a value, 1
// when one would answer -1 (or standard output cannot be written: then the
// error line), 2 for a usage error.
#include <unistd.h>

#include <cstdlib>
#include <span>
#include <string_view>

#include "brightness/connector_name.hpp"
#include "common/arena.hpp"
#include "common/arguments.hpp"
#include "common/command_runner.hpp"
#include "common/entry_point.hpp"
#include "common/io.hpp"
#include "doctor/drm_connectors.hpp"
#include "doctor/machine.hpp"
#include "doctor/machine_checks.hpp"
#include "doctor/monitor_walk.hpp"
#include "doctor/output.hpp"
#include "doctor/panel_walk.hpp"
#include "doctor/render.hpp"

namespace {

constexpr int usage_status = 2;

// Goes to standard output for --help, where it is the answer, and to standard error after an
// unknown option.
constexpr std::string_view usage =
    "usage: brightness-doctor [--json] [CONNECTOR...]\n"
    "Walks the steps of `brightness get CONNECTOR` (every connector of /sys/class/drm\n"
    "and the machine's checks when none is named) and says why one would answer -1.\n"
    "  --json   one JSON document instead of lines for people\n"
    "Exit status: 0 every connector answers a value, 1 one answers -1, 2 usage error.\n";

// An empty connectors means every connector, with the machine's checks; an empty unknown_option
// means that all options were known.
struct Request {
    bool json = false;
    bool help = false;
    std::span<const std::string_view> connectors;
    std::string_view unknown_option;
};

// Sorts the arguments without judging them; doctor_main decides which field wins. With "--json --
// --json DP-1" the first is the option, and after "--" the second and DP-1 are connectors. A lone
// "-" is a connector too.
Request parse_request(std::span<const std::string_view> arguments, Arena& arena) {
    Request request;
    // Room for every argument, the program's name included, so count cannot pass the end.
    auto* connectors = arena.allocate_array<std::string_view>(arguments.size()).value_or(nullptr);
    std::size_t count = 0;
    bool options_end = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (!options_end && argument == "--") {
            options_end = true;
        } else if (!options_end && argument == "--json") {
            request.json = true;
        } else if (!options_end && (argument == "--help" || argument == "-h")) {
            request.help = true;
        } else if (!options_end && argument.starts_with('-') && argument.size() > 1) {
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

Result<ConnectorReport*> walk(Machine& machine, std::string_view connector) {
    return is_internal_panel(connector) ? walk_panel(machine, connector) : walk_monitor(machine, connector);
}

Result<int> doctor_main(int argc, char** argv) {
    Arena arena;
    const std::span<const std::string_view> arguments = TRY(collect_arguments(arena, argc, argv));
    const Request request = parse_request(arguments, arena);
    // Help is looked at before unknown options, so "--help --bad" prints the usage and exits 0.
    if (request.help) {
        TRY(write_all(1, usage));
        return 0;
    }
    if (!request.unknown_option.empty()) {
        (void)write_all(2, "brightness-doctor: unknown option ");
        (void)write_all(2, request.unknown_option);
        (void)write_all(2, "\n");
        (void)write_all(2, usage);
        return usage_status;
    }
    // One Machine serves all the walks and the checks, so a shared step is paid for once however
    // many connectors are asked about. The arena is declared before it and so outlives it and the
    // report.
    Machine machine(arena);
    DoctorReport report;
    Output out(1);
    PeopleRenderer people(out, PeopleStyle{is_terminal_for_people()});
    const bool every_connector = request.connectors.empty();
    if (every_connector) {
        const ArenaList<DrmConnector>& connectors = *TRY(machine.connectors());
        // In JSON an empty list of connectors says this by itself, and a line of text would spoil
        // the document.
        if (connectors.empty() && !request.json) out.add("no DRM connectors in /sys/class/drm\n");
        for (const DrmConnector& connector : connectors) {
            ConnectorReport* walked = TRY(walk(machine, connector.name));
            TRY(report.connectors.append(arena, walked));
            if (!request.json) {
                people.render_connector(*walked);
                // A walk can wait on ddcutil, so each report is written out as soon as it is done.
                // JSON has to wait for the end, being one document.
                TRY(out.flush());
            }
        }
        TRY(check_machine(machine, report.machine));
        report.machine_checked = true;
        if (!request.json) people.render_machine(report.machine);
    } else {
        for (const std::string_view connector : request.connectors) {
            ConnectorReport* walked = TRY(walk(machine, connector));
            TRY(report.connectors.append(arena, walked));
            if (!request.json) {
                people.render_connector(*walked);
                TRY(out.flush());
            }
        }
    }
    if (request.json) render_json(out, report);
    TRY(out.flush());
    // The machine's checks do not count here: a failed check alone leaves the status at 0 as long
    // as every connector answers.
    return report.every_connector_answers() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return run_program_with_status(argc, argv, doctor_main); }
