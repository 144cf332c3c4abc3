/*
 * Follows a get for one monitor through the steps ddcutil, detect, listing and getvcp, and writes
 * each into a ConnectorReport. The first two come ready from Machine and are shared between
 * connectors; the last two are made here. The step that fails gets a failure and a hint, and the
 * later ones are added as not reached, so a finished report names all four. What
 * locate_connector_in_listing found decides which display is asked and, on failure, which advice
 * is given. The advice functions test for one cause after another and return at the first that
 * fits.
 */
#include "doctor/monitor_walk.hpp"

#include <array>

#include "brightness/ddcutil.hpp"
#include "brightness/display_lookup.hpp"
#include "brightness/monitor.hpp"
#include "common/clock.hpp"
#include "common/decimal.hpp"
#include "common/text.hpp"
#include "doctor/drm_connectors.hpp"
#include "doctor/listing_blocks.hpp"
#include "doctor/text_builder.hpp"

namespace {

// Bounds text taken from ddcutil or its configuration, so that one long line cannot flood a
// report. Shorter limits are written where the text is only a name or a header.
constexpr std::size_t shown_limit = 200;
using Verdict = ConnectorInListing::Verdict;

// These names are facts in the JSON report, so a change is seen by whoever reads it. The switch
// has no default, which lets a compiler warn about a new verdict; the return after it serves a
// value outside the enum.
std::string_view verdict_name(Verdict verdict) {
    switch (verdict) {
        case Verdict::counts: return "counts";
        case Verdict::unusable_block: return "unusable-block";
        case Verdict::no_header: return "no-header";
        case Verdict::unreadable_header: return "unreadable-header";
        case Verdict::not_listed: return "not-listed";
    }
    return "not-listed";
}

// Steps the road did not reach, shown as such.
Result<void> add_steps_not_run(Arena& arena, ConnectorReport& report, std::initializer_list<std::string_view> names) {
    for (const std::string_view name : names) {
        Step& step = *TRY(report.add_step(arena, name));
        TRY(step.lines.append(arena, std::string_view("not reached")));
    }
    return {};
}

// Appends the pointer, not a copy, so the reports of several connectors hold the same Step. The
// failure and hint go into this report through fail_at; a detail of one connector must not be
// added to the step itself.
Result<void> take_shared_step(Arena& arena, ConnectorReport& report, const SharedStep& shared) {
    TRY(report.steps.append(arena, shared.step));
    if (shared.failure) report.fail_at(*shared.step, *shared.failure, shared.hint);
    return {};
}

TextBuilder& add_display(TextBuilder& text, const ListedDisplay& display) {
    text.add("Display ").add_number(display.number);
    if (display.i2c_bus) text.add(" on bus /dev/i2c-").add_number(*display.i2c_bus);
    return text;
}

// The connectors the listing names, for a listing that does not name ours.
Result<std::string_view> named_connectors(Arena& arena, std::string_view listing) {
    const ArenaList<ListingBlock>& blocks = *TRY(split_listing(arena, listing));
    TextBuilder text(arena);
    std::size_t shown = 0;
    for (const ListingBlock& block : blocks) {
        if (block.connector.empty()) continue;
        // Reached when a ninth named block comes up: eight names are listed whole, nine or more
        // end with the ellipsis.
        if (shown == 8) {
            text.add(", …");
            break;
        }
        text.add(shown == 0 ? "" : ", ").add_clipped(block.connector, 40);
        ++shown;
    }
    return text.finish();
}

Result<std::string_view> describe_located(Arena& arena, const ConnectorInListing& located, std::string_view listing) {
    TextBuilder line(arena);
    const auto bus = [&](TextBuilder& text) -> TextBuilder& {
        if (located.block_bus) text.add(" (bus /dev/i2c-").add_number(*located.block_bus).add(")");
        return text;
    };
    switch (located.verdict) {
        case Verdict::counts: {
            const MonitorAddress address = address_of_listed_display(*located.display);
            line.add("block \"").add_clipped(located.header, 60).add("\"");
            bus(line).add(": requests go to ").add(address.option).add(' ').add(address.value.view());
            break;
        }
        case Verdict::unusable_block:
            line.add("named in a block headed \"").add_clipped(located.header, 60).add("\"");
            bus(line).add(", which never counts");
            break;
        case Verdict::no_header: line.add("named before any \"Display N\" header: not counted"); break;
        case Verdict::unreadable_header: line.add("named on a \"Display\" line whose number does not read: not counted"); break;
        case Verdict::not_listed: {
            const std::string_view named = TRY(named_connectors(arena, listing));
            line.add("no DRM connector line names it");
            if (!named.empty()) line.add("; the listing names ").add(named);
            break;
        }
    }
    return line.finish();
}

// A detect run now against the cache's listing, when the cache was used:
// whether the cache still says what ddcutil says.
Result<std::optional<std::string_view>> cache_older_fix(Machine& machine, std::string_view connector,
                                                        const ConnectorInListing& cached) {
    // Without the cache the listing is already a detect of this run, so there is nothing older to
    // compare it with.
    if (!machine.listing_from_cache()) return std::optional<std::string_view>();
    const DetectRun& now = *TRY(machine.detect_now());
    if (!now.listing) return std::optional<std::string_view>();
    const ConnectorInListing fresh = locate_connector_in_listing(*now.listing, connector);
    // The advice needs a usable display now that differs from the cached one. Cached display 1 and
    // fresh display 2 give it; equal displays give none, and the caller looks for another cause. A
    // cached result without a display differs from any fresh one.
    if (fresh.verdict != Verdict::counts || fresh.display == cached.display) return std::optional<std::string_view>();
    TextBuilder text(machine.arena);
    text.add("the detect cache is older than the last change of monitors: a detect now lists ").add_clipped(connector, 80);
    add_display(text.add(" as "), *fresh.display);
    if (cached.display) add_display(text.add(", the cache as "), *cached.display);
    text.add(": remove it: ").add_result(removal_command(machine, false));
    return std::optional<std::string_view>(TRY(text.finish()));
}

// Chooses by the block's header, as ddcutil prints it. The removal command closes three of the
// four answers, because the cached listing would go on giving the same verdict after the cause is
// mended; the phantom answer points to another connector and needs none.
Result<std::string_view> unusable_block_fix(Machine& machine, std::string_view connector, const ConnectorInListing& located) {
    Arena& arena = machine.arena;
    TextBuilder text(arena);
    const std::string_view header = located.header;
    const std::string_view removal = TRY(removal_command(machine, false));
    if (header.starts_with("Invalid display")) {
        text.add("the monitor on ").add_clipped(connector, 80).add(" does not answer DDC/CI (\"Invalid display\"): ");
        text.add("switch DDC/CI on in its on-screen menu (some monitors have none), or wake it; then remove the cache: ");
        return text.add(removal).finish();
    }
    if (header.starts_with("DDC_disabled")) {
        const DdcutilConfig& config = *TRY(machine.ddcutil_config());
        const ArenaList<ListingBlock>& blocks = *TRY(split_listing(arena, machine.listing()));
        // located.line comes from the same listing that is split here, which is what lets its
        // block be found. Without a block or a model the text just leaves the model out.
        const ListingBlock* block = block_holding(blocks, located.line);
        const std::string_view model = block ? TRY(monitor_model_id(arena, block->text)) : std::string_view();
        text.add("the monitor on ").add_clipped(connector, 80).add(" is excluded in ddcutil's configuration (--ignore-mmid");
        if (!model.empty()) text.add(' ').add(model);
        if (!config.path.empty()) text.add(" in ").add_clipped(config.path, shown_limit);
        text.add("): remove that option to reach it, then remove the cache: ");
        return text.add(removal).finish();
    }
    if (header.starts_with("Phantom display")) {
        text.add("ddcutil takes ").add_clipped(connector, 80);
        text.add(" for a phantom (one monitor seen on two connectors, as through a dock or an MST hub): ask for the other connector");
        return text.finish();
    }
    text.add("ddcutil found ").add_clipped(connector, 80).add("'s monitor \"").add_clipped(header, 40);
    return text.add("\" during the detect (another program on its bus, or unplugged): remove the cache and ask again: ")
        .add(removal)
        .finish();
}

// Looks for a line that is "Display " and a number. The 8 is the length of that word with its
// blank: "Display 1" leaves "1". "Invalid display" fails the prefix and "Display 300" the 8 bits
// of the number.
bool lists_a_usable_display(std::string_view listing) {
    while (!listing.empty()) {
        const std::string_view line = trim(take_until(listing, '\n'), blanks_and_line_ends);
        if (line.starts_with("Display ") && parse_unsigned_decimal<std::uint8_t>(line.substr(8))) return true;
    }
    return false;
}

// Reached when no block names the connector. The causes run from what the kernel says (no such
// connector, nothing plugged in) over the bus (module, access) to ddcutil's listing, so that a
// mistyped name is not blamed on a sleeping monitor. Each answer returns at once; the last is for
// when none of the others holds.
Result<std::string_view> not_listed_fix(Machine& machine, std::string_view connector) {
    Arena& arena = machine.arena;
    TextBuilder text(arena);
    const ArenaList<DrmConnector>& connectors = *TRY(machine.connectors());
    const DrmConnector* drm = find_drm_connector(connectors, connector);
    // An empty list proves nothing about the name, so this answer needs at least one connector to
    // set against it.
    if (drm == nullptr && !connectors.empty()) {
        text.add("this machine has no connector ").add_clipped(connector, 80).add(" (it has ");
        bool first = true;
        for (const DrmConnector& other : connectors) {
            text.add(first ? "" : ", ").add_clipped(other.name, 40);
            first = false;
        }
        return text.add("; names are case-sensitive, as ls /sys/class/drm shows them without card0-)").finish();
    }
    if (drm != nullptr && drm->status == "disconnected") {
        text.add("nothing is plugged into ").add_clipped(connector, 80);
        return text.add(" (the kernel says disconnected), or its monitor is switched off").finish();
    }
    // Without i2c-dev ddcutil reaches no monitor at all.
    if (!is_i2c_dev_loaded() && !lists_a_usable_display(machine.listing())) {
        return text.add("i2c-dev is not loaded, so ddcutil reaches no monitor: sudo modprobe i2c-dev").finish();
    }
    if (drm != nullptr && drm->bus) {
        if (const auto fix = TRY(bus_access_fix(machine, *drm->bus))) return *fix;
    }
    // An empty listing has no connector lines either but says nothing about the version of
    // ddcutil, so it falls through to the last answer.
    if (!lists_any_connector(machine.listing()) && !machine.listing().empty()) {
        text.add("ddcutil's listing names no DRM connectors at all, so brightness finds no monitor by its connector: ");
        return text.add("ddcutil prints them from 1.3 on; install ddcutil 1.3 or later").finish();
    }
    text.add("ddcutil detect does not list ").add_clipped(connector, 80);
    text.add(": its monitor may be off, asleep or without DDC/CI (ddcutil detect --verbose says more); when it answers, remove the cache: ");
    return text.add_result(removal_command(machine, false)).finish();
}

// Turns any verdict but counts into advice. A ddcutil without connector lines comes first, since
// no connector can be matched then, and the stale cache next, since it can explain each of the
// verdicts that follow.
Result<std::string_view> listing_fix(Machine& machine, std::string_view connector, const ConnectorInListing& located) {
    Arena& arena = machine.arena;
    const DdcutilProbe& probe = machine.ddcutil();
    if (!probe.lists_connectors() && !lists_any_connector(machine.listing())) {
        TextBuilder text(arena);
        text.add("ddcutil ").add_clipped(probe.version->text, 40);
        text.add(" lists no DRM connector lines (they came with ddcutil 1.3), so brightness finds no monitor by its connector: ");
        return text.add("install ddcutil 1.3 or later (Debian 12 has 1.4.1)").finish();
    }
    if (const auto fix = TRY(cache_older_fix(machine, connector, located))) return *fix;
    if (located.verdict == Verdict::unusable_block) {
        // A bus the user may not open can also make ddcutil call a display invalid, so access is
        // examined before the monitor is blamed.
        if (located.block_bus && located.header.starts_with("Invalid display")) {
            if (const auto fix = TRY(bus_access_fix(machine, *located.block_bus))) return *fix;
        }
        return unusable_block_fix(machine, connector, located);
    }
    if (located.verdict != Verdict::not_listed) {
        TextBuilder text(arena);
        text.add("the listing names ").add_clipped(connector, 80);
        text.add(" outside a numbered display's block, which ddcutil detect does not print: remove the cache: ");
        return text.add_result(removal_command(machine, false)).finish();
    }
    return not_listed_fix(machine, connector);
}

// Picks the advice by the kind of failure. located must have the verdict counts, because its
// display is dereferenced, and run may hold an error instead of a result, so each use of its
// output is behind a test.
Result<std::string_view> getvcp_fix(Machine& machine, std::string_view connector, const ConnectorInListing& located,
                                    const Result<CommandResult>& run, FailureKind failure) {
    Arena& arena = machine.arena;
    TextBuilder text(arena);
    switch (failure) {
        case FailureKind::CommandFailed: {
            // ddcutil could not do it: the bus, a cache that names another
            // monitor now, or the monitor itself.
            if (located.display->i2c_bus) {
                if (const auto fix = TRY(bus_access_fix(machine, *located.display->i2c_bus))) return *fix;
            }
            if (const auto fix = TRY(cache_older_fix(machine, connector, located))) return *fix;
            text.add("ddcutil getvcp fails");
            if (run) {
                const Termination& end = run->termination;
                text.add(end.kind == Termination::Kind::exited ? " (exit " : " (signal ").add_number(end.code).add(")");
                const std::string_view said = first_line(run->stderr_bytes);
                if (!said.empty()) text.add(": ").add_clipped(said, shown_limit);
            }
            return text.add(": the monitor did not answer (asleep, switched off, or DDC/CI off in its menu)").finish();
        }
        case FailureKind::BrightnessNotFound:
            text.add("ddcutil's answer holds no \"current value = \" and comma");
            if (run) text.add(": ").add_clipped(first_line(run->stdout_bytes), shown_limit);
            return text.finish();
        // Both kinds mean that the value does not read as an 8-bit number, as "x" or 300 would
        // not, so one answer serves them.
        case FailureKind::InvalidCharacter:
        case FailureKind::Overflow:
            text.add("the value ddcutil reports is not a number from 0 to 255");
            if (run) text.add(": ").add_clipped(first_line(run->stdout_bytes), shown_limit);
            return text.finish();
        case FailureKind::StdoutStreamTooLong: return std::string_view("ddcutil getvcp printed more than the 512 bytes brightness takes");
        case FailureKind::StderrStreamTooLong: return std::string_view("ddcutil getvcp printed more than 64 KiB of warnings");
        default: return text.add("ddcutil getvcp cannot run: ").add(failure_name(failure)).finish();
    }
}

// "max value = N" of getvcp's answer, for what a set may meet.
std::optional<std::uint32_t> maximum_of_answer(std::string_view output) {
    // From "current value =    50, max value =   100" the marker leaves "  100", the blanks are
    // skipped and "100" gives 100.
    constexpr std::string_view marker = "max value = ";
    const std::size_t at = output.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = output.substr(at + marker.size());
    // find_first_not_of gives npos for an empty or all-blank rest, and min turns that into
    // removing all of it; remove_prefix beyond the size is undefined.
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    const auto number = parse_unsigned_decimal<std::uint32_t>(rest.substr(0, rest.find_first_not_of("0123456789")));
    if (!number) return std::nullopt;
    return *number;
}

// Adds a hint about a later set to a get that succeeded. It adds none when the version is unknown
// or does not read values back, or when the configuration turns that off. The maximum is optional:
// without one the sentence stands without its bracket.
Result<void> note_set_verification(Machine& machine, ConnectorReport& report, std::string_view output) {
    const DdcutilProbe& probe = machine.ddcutil();
    if (!probe.version || !probe.version->number || !verifies_setvcp(*probe.version->number)) return {};
    const DdcutilConfig& config = *TRY(machine.ddcutil_config());
    if (config.noverify) return {};
    TextBuilder text(machine.arena);
    text.add("a value the monitor does not take");
    if (const auto maximum = maximum_of_answer(output)) text.add(" (above ").add_number(*maximum).add(")");
    text.add(" answers -1: ddcutil ").add_clipped(probe.version->text, 40);
    text.add(" reads it back (--noverify in ddcutil's configuration skips that)");
    report.set_hint = TRY(text.finish());
    return {};
}

}  // namespace

// Returns a report for a monitor that fails as well: a Result error means the doctor could not
// build the report, while a failing step is recorded in it. The steps must come in this order,
// since listing() is only meaningful after a detect step without failure.
Result<ConnectorReport*> walk_monitor(Machine& machine, std::string_view connector) {
    Arena& arena = machine.arena;
    auto* report = new (TRY(arena.allocate_array<ConnectorReport>(1))) ConnectorReport();
    report->connector = TRY(arena.copy(connector));

    const SharedStep& ddcutil = *TRY(machine.ddcutil_step());
    TRY(take_shared_step(arena, *report, ddcutil));
    if (ddcutil.failure) {
        TRY(add_steps_not_run(arena, *report, {"detect", "listing", "getvcp"}));
        return report;
    }
    const SharedStep& detect = *TRY(machine.detect_step());
    TRY(take_shared_step(arena, *report, detect));
    if (detect.failure) {
        TRY(add_steps_not_run(arena, *report, {"listing", "getvcp"}));
        return report;
    }

    Step& listing = *TRY(report->add_step(arena, "listing"));
    const ConnectorInListing located = locate_connector_in_listing(machine.listing(), connector);
    TRY(listing.lines.append(arena, describe_located(arena, located, machine.listing())));
    TRY(listing.facts.add_text(arena, "verdict", verdict_name(located.verdict)));
    const auto shown = [&](std::string_view text) -> Result<std::optional<std::string_view>> {
        if (text.empty()) return std::optional<std::string_view>();
        return std::optional<std::string_view>(TRY(copy_clipped(arena, text, shown_limit)));
    };
    const auto header = TRY(shown(located.header));
    TRY(listing.facts.add_text_or_null(arena, "header", header));
    const auto connector_line = TRY(shown(located.line));
    TRY(listing.facts.add_text_or_null(arena, "connector_line", connector_line));
    if (located.block_bus) {
        TRY(listing.facts.add_integer(arena, "bus", *located.block_bus));
    } else {
        TRY(listing.facts.add_null(arena, "bus"));
    }
    // Past this block located.display may be dereferenced, which is why every other verdict leaves
    // here.
    if (located.verdict != Verdict::counts) {
        TRY(listing.facts.add_null(arena, "display"));
        report->fail_at(listing, FailureKind::ConnectorNotListed, TRY(listing_fix(machine, connector, located)));
        TRY(add_steps_not_run(arena, *report, {"getvcp"}));
        return report;
    }
    listing.status = Status::ok;
    TRY(listing.facts.add_integer(arena, "display", located.display->number));

    Step& getvcp = *TRY(report->add_step(arena, "getvcp"));
    const MonitorAddress address = address_of_listed_display(*located.display);
    const std::array<std::string_view, 5> argv = getvcp_arguments(address);
    auto* arguments = new (TRY(arena.allocate_array<ArenaList<std::string_view>>(1))) ArenaList<std::string_view>();
    TextBuilder command(arena);
    for (const std::string_view argument : argv) {
        // argv's views may point into address, a local, while the list stays in the report, so
        // each argument is copied.
        TRY(arguments->append(arena, arena.copy(argument)));
        command.add(command.empty() ? "" : " ").add(argument);
    }
    TRY(getvcp.facts.add_texts(arena, "arguments", arguments));
    const std::uint64_t start = monotonic_nanoseconds().value_or(0);
    const Result<CommandResult> run = run_ddcutil_command(arena, argv, vcp_output_limit);
    // If the second reading fails, start takes its place and the time is 0 rather than a huge
    // unsigned number.
    const std::uint64_t nanoseconds = monotonic_nanoseconds().value_or(start) - start;
    const std::string_view command_line = TRY(command.finish());
    // Described before the outcome is judged, so that a failed run leaves its command and time in
    // the report too.
    TRY(describe_run(arena, getvcp, command_line, run, nanoseconds));
    // A start value that each branch below replaces: no run at all, a run that
    // output_of_successful_run refuses, or an output to parse. The error kind that results is the
    // one getvcp_fix chooses by.
    Result<std::uint8_t> value = fail(FailureKind::Unexpected);
    if (!run) {
        value = fail(run.error());
    } else if (const Result<std::string_view> output = output_of_successful_run(*run); !output) {
        value = fail(output.error());
    } else {
        value = parse_vcp_value(*output);
    }
    if (!value) {
        TRY(getvcp.facts.add_null(arena, "value"));
        report->fail_at(getvcp, value.error(), TRY(getvcp_fix(machine, connector, located, run, value.error())));
        return report;
    }
    getvcp.status = Status::ok;
    TRY(getvcp.facts.add_integer(arena, "value", *value));
    TextBuilder line(arena);
    TRY(getvcp.lines.append(arena, line.add("current value ").add_number(*value).finish()));
    report->answer = *value;
    TRY(note_set_verification(machine, *report, run->stdout_bytes));
    return report;
}
