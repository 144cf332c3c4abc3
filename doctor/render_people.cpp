// The words of each step and check, and the layout for people.
#include "brightness/monitor.hpp"
#include "common/text.hpp"
#include "doctor/ddcutil_facts.hpp"
#include "doctor/listing.hpp"
#include "doctor/render.hpp"

namespace {

// Only write_wrapped applies this limit, and it counts columns rather than bytes. A single word
// wider than the limit is still written whole.
constexpr std::size_t line_width = 80;
// Counts lines with something on them; write_stream_lines passes over blank ones without using up
// the allowance.
constexpr std::size_t shown_stream_lines = 2;
constexpr std::string_view reset = "\x1b[0m";
// Its 19 blanks are two of indent, five for a plain mark and twelve for the step name. render_step
// pads the name by cutting this same string, so its length sets both the padding and the hanging
// indent.
constexpr std::string_view under = "                   ";  // below a step's first line
constexpr std::string_view note = "                   note: ";

// The plain marks are all five characters long, blanks included, so that names after them start in
// the same column. The terminal marks carry their own colour reset, so text added after them is
// uncoloured.
std::string_view mark(Status status, PeopleStyle style) {
    switch (status) {
        case Status::ok: return style.terminal ? "\x1b[32m✓\x1b[0m " : "ok   ";
        case Status::warning: return style.terminal ? "\x1b[1;33m!\x1b[0m " : "warn ";
        case Status::failed: return style.terminal ? "\x1b[1;31m✗\x1b[0m " : "FAIL ";
        case Status::not_run: return style.terminal ? "\x1b[2m·\x1b[0m " : "--   ";
    }
    // Reached only by a value outside the enumerators; the blanks keep the width of a plain mark.
    return "     ";
}

// Columns a text takes, near enough: one a character, four an escaped byte.
std::size_t columns(std::string_view text) {
    std::size_t count = 0;
    while (!text.empty()) {
        const std::size_t length = utf8_sequence_length(text);
        // A length of 0 stands for a byte that starts no readable sequence. That byte and control
        // characters count as four columns, the width of an escape such as \x1b, while a two-byte
        // letter like é counts as one.
        count += length == 0 || static_cast<unsigned char>(text[0]) < 0x20 ? 4 : 1;
        // An unreadable byte is stepped over by itself; removing 0 bytes here would keep the loop
        // running forever.
        text.remove_prefix(length == 0 ? 1 : length);
    }
    return count;
}

// Words of `text` filled into lines of at most line_width columns: the
// first from column `used`, the rest after `next`.
void write_wrapped(Output& out, std::size_t used, std::string_view next, std::string_view text) {
    // True while the current line has no word from this call. The caller has already written
    // everything up to column `used`, including any blank, so the first word gets none in front.
    bool line_empty = true;
    for (std::string_view word; !text.empty();) {
        // take_until cuts the word off the front of `text`, which is what moves the loop on. Two
        // blanks in a row give an empty word, which is skipped, so runs of blanks shrink to one.
        word = take_until(text, ' ');
        if (word.empty()) continue;
        const std::size_t width = columns(word);
        // The 1 is the blank before the word. With used at 75, a word of 4 columns reaches 80 and
        // stays, and one of 5 would reach 81 and moves down. The line_empty test keeps an overlong
        // word from being pushed on to one new line after another.
        if (!line_empty && used + 1 + width > line_width) {
            out.add('\n').add(next);
            used = next.size();
            line_empty = true;
        }
        if (!line_empty) out.add(' ');
        used += width + (line_empty ? 0 : 1);
        out.add_printable(word);
        line_empty = false;
    }
    // Written even when the text held no words, so each call ends the line its caller began.
    out.add('\n');
}

// Writes owner, group and mode, then "+ACL" if there is one, since the mode bits alone do not tell
// who may open such a file.
void write_owner_and_mode(Paragraph& text, const FileFacts& file, const Machine& machine) {
    write_user(text, file.status.st_uid, machine).add(':');
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type, which
    // shares st_mode.
    write_group(text, file.status.st_gid, machine).add(' ').add_mode(file.status.st_mode & 07777);
    if (!file.has_acl) return;
    text.add(" +ACL");
    // An ACL can be known to exist without a list of users; then the bare "+ACL" is all that is
    // written.
    if (file.acl_users == nullptr || file.acl_users->empty()) return;
    text.add(" for");
    for (const uid_t user : *file.acl_users) write_user(text.add(' '), user, machine);
}

// A mode can say symbolic link only if the status was taken without following the link, as lstat
// does.
std::string_view file_type_name(mode_t mode) {
    if (S_ISREG(mode)) return "regular file";
    if (S_ISDIR(mode)) return "directory";
    if (S_ISLNK(mode)) return "symbolic link";
    if (S_ISFIFO(mode)) return "FIFO";
    if (S_ISSOCK(mode)) return "socket";
    return S_ISCHR(mode) ? "character device" : S_ISBLK(mode) ? "block device" : "file of an unknown type";
}

// An age for people: seconds, minutes, hours or days.
Paragraph& add_age(Paragraph& text, std::int64_t seconds) {
    // Each unit starts at two of itself, so rounding down never yields "1 min" or "1 days": 119
    // stays "119 s", 120 becomes "2 min", 7199 is "119 min" and 7200 is "2 h". A negative age
    // would come out in seconds, so callers turn the sign first.
    if (seconds < 120) return text.add_number(seconds).add(" s");
    if (seconds < 2 * 3600) return text.add_number(seconds / 60).add(" min");
    if (seconds < 2 * 86400) return text.add_number(seconds / 3600).add(" h");
    return text.add_number(seconds / 86400).add(" days");
}

// The first lines of a stream, "stderr: ..." for each.
void write_stream_lines(Lines& lines, std::string_view label, std::string_view stream) {
    // take_until shortens `stream` on each pass, so a stream of nothing but blank lines ends the
    // loop with nothing written.
    for (std::size_t shown = 0; !stream.empty() && shown < shown_stream_lines;) {
        const std::string_view line = trim(take_until(stream, '\n'), blanks_and_line_ends);
        if (line.empty()) continue;
        Paragraph text;
        lines.line(text.add(label).add(": ").add_outside(line).view());
        ++shown;
    }
}

// Writes the command with its result, then the start of its streams. stderr is shown whatever the
// result, because a run that exits 0 can still have printed complaints there.
void write_run_lines(Lines& lines, const DdcutilRun& run, const Machine& machine, bool show_output) {
    Paragraph text;
    write_run(text, run, machine);
    lines.line(text.view());
    // After a clean exit the output is left out, unless the caller asks for it because it could
    // not use what the run printed.
    if (show_output || !run.exited_zero()) write_stream_lines(lines, "stdout", run.output);
    write_stream_lines(lines, "stderr", run.errors);
}

// Builds one line about the cache file and why it is or is not used, then describes the detect run
// that stands in for it. The early returns matter: each marks a point after which the remaining
// facts do not apply.
void write_detect_lines(Lines& lines, const DetectStep& detect, const Machine& machine) {
    using Verdict = DetectCacheState::Verdict;
    Paragraph text;
    // A repeated detect is run because the first listing settled nothing, so the state of the
    // cache has no part in it and is not described.
    if (detect.again) {
        lines.line("the listing decides nothing: brightness runs ddcutil detect again (run here, nothing written)");
        write_run_lines(lines, detect.run, machine, false);
        return;
    }
    text.add("cache ").add(machine.cache_path).add(": ");
    if (!detect.cache.exists) {
        // A missing file is an ordinary state and reads "none"; any other reason for having no
        // status is named.
        text.add(detect.cache.missing == FailureKind::FileNotFound ? "none" : failure_name(detect.cache.missing));
    } else {
        text.add(file_type_name(detect.cache.status.st_mode)).add(", ");
        write_user(text, detect.cache.status.st_uid, machine).add("'s, ").add_number(detect.cache.status.st_size).add(" bytes, ");
        if (detect.age_s >= 0) {
            add_age(text, detect.age_s).add(" old");
        } else {
            // A negative age means the file is dated in the future: -300 reads "dated 5 min
            // ahead". INT64_MIN has no positive counterpart, and negating it would overflow, so
            // the largest value takes its place.
            add_age(text.add("dated "), detect.age_s == INT64_MIN ? INT64_MAX : -detect.age_s).add(" ahead");
        }
    }
    if (detect.inspect_failure) {
        lines.line(text.add(": cannot be examined (").add(failure_name(*detect.inspect_failure)).add(")").view());
        return;
    }
    // A fresh cache ends the account here, so detect.run is not described for it.
    if (detect.verdict == Verdict::fresh) {
        lines.line(text.add(detect.read_failure ? ": fresh, but cannot be read" : ": fresh, brightness reads it").view());
        return;
    }
    text.add(": ");
    if (detect.verdict == Verdict::stale) text.add("stale (over an hour old): ");
    if (detect.verdict == Verdict::not_regular) text.add("not a regular file, never read: ");
    // The status holds a file type only when the cache exists, so that is tested before the mode
    // is looked at.
    const bool link = detect.cache.exists && S_ISLNK(detect.cache.status.st_mode);
    if (detect.verdict == Verdict::cannot_open && link) text.add("a link, never followed: ");
    // With no cache file at all, neither reason is added, as the line already says "none" or names
    // the failure.
    if (detect.verdict == Verdict::cannot_open && detect.cache.exists && !link) text.add("cannot be opened: ");
    lines.line(text.add("brightness would run ddcutil detect (run here, nothing written)").view());
    write_run_lines(lines, detect.run, machine, false);
    // A run that failed leaves no listing to keep, so nothing is said about writing the cache.
    if (!detect.run.exited_zero()) return;
    Paragraph written;
    if (detect.write.refusal) {
        lines.line(written.add("brightness could not write it to the cache: ").add(failure_name(*detect.write.refusal)).view());
    } else {
        lines.line("brightness would write this listing to the cache");
    }
}

// Tells how the connector was found in the ddcutil listing, or why the block naming it does not
// count. Only the `counts` verdict leads to an address for requests.
void write_listing_line(Paragraph& text, const ListingStep& located, const Machine& machine) {
    using Verdict = ListingStep::Verdict;
    // Returns the paragraph whether or not a bus is known, so the callers can chain the rest of
    // the sentence on to it.
    const auto bus = [&]() -> Paragraph& {
        return located.bus ? text.add(" (bus /dev/i2c-").add_number(*located.bus).add(")") : text;
    };
    switch (located.verdict) {
        case Verdict::counts: {
            // The display number is dereferenced without a test, so a step with this verdict must
            // have one. The option and value shown come from address_of_listed_display and are not
            // worked out again here.
            const MonitorAddress address = address_of_listed_display(ListedDisplay{*located.display, located.bus, located.entry});
            text.add("block \"").add_outside(located.header, 60).add("\"");
            bus().add(": requests go to ").add(address.option).add(' ').add(address.value.view());
            return;
        }
        case Verdict::unusable_block:
            text.add("named in a block headed \"").add_outside(located.header, 60).add("\"");
            bus().add(", which never counts");
            return;
        case Verdict::no_header: text.add("named before any \"Display N\" header: not counted"); return;
        case Verdict::unreadable_header: text.add("named on a \"Display\" line whose number does not read: not counted"); return;
        case Verdict::not_listed:
            text.add("no DRM connector line names it");
            write_listed_connectors(text.add("; the listing names "), machine);
            return;
    }
}

// Gives the kernel's answer on the listed bus first. If that settles the matter the line ends
// there; otherwise it goes on to whose listing it is and whether that listing is trusted.
void write_address_line(Paragraph& text, const AddressStep& address, const Machine& machine) {
    text.add_outside(address.drm_connector, 80);
    if (!address.bus) {
        text.add(": the block names no bus");
    } else {
        text.add(" on /dev/i2c-").add_number(*address.bus).add(": the kernel ");
        // The answer is dereferenced without a test: whenever the step has a bus, it must also
        // have a kernel answer.
        switch (*address.kernel) {
            case KernelBusAnswer::confirmed: text.add("confirms it"); break;
            case KernelBusAnswer::contradicted:
                text.add("contradicts it");
                if (address.kernel_bus) text.add(" (the connector's bus is /dev/i2c-").add_number(*address.kernel_bus).add(")");
                break;
            case KernelBusAnswer::silent: text.add("is silent (it names no bus for the connector)"); break;
        }
    }
    // A confirmed or contradicted bus makes the owner of the listing irrelevant. Only a silent
    // kernel, or a block without a bus, leaves the decision to trust in the listing.
    if (address.bus && *address.kernel != KernelBusAnswer::silent) {
        text.add(address.may ? "" : "; brightness runs a fresh detect");
        return;
    }
    const DetectStep* detect = machine.detect_facts();
    text.add("; the listing is ");
    // The cache's owner is named only if the listing came from the cache and the detect facts are
    // there to read the owner from.
    if (!address.from_cache || detect == nullptr) {
        text.add("the request's own detect's");
    } else {
        write_user(text.add("the cache's, "), detect->cache.status.st_uid, machine).add("'s");
    }
    text.add(address.trusted ? ": taken as listed" : ": not trusted, brightness runs a fresh detect");
}

// Writes one line with the outcome, then one for each backlight seen. `entries` is dereferenced
// even after a failed search, so it must never be null, though it may be empty.
void write_backlight_lines(Lines& lines, const BacklightStep& search, const ConnectorReport& report) {
    Paragraph summary;
    // The failure is tested first: a failed search also leaves nothing chosen, and would otherwise
    // read as though no device named the connector.
    if (search.failure) {
        summary.add("the search fails: ").add(failure_name(*search.failure));
    } else if (!search.class_listed) {
        summary.add("no ").add(backlight_class_directory);
    } else if (search.chosen == nullptr) {
        summary.add("none of ").add_number(static_cast<std::int64_t>(search.entries->size())).add(" names ").add_outside(report.connector, 80);
    } else {
        summary.add_outside(search.chosen->name, 80).add(" names ").add_outside(report.connector, 80);
    }
    lines.line(summary.view());
    for (const BacklightSeen& entry : *search.entries) {
        Paragraph text;
        // The two blanks are as wide as the star, but write_wrapped drops leading blanks, so only
        // the star shows in a step's lines.
        text.add(entry.chosen ? "* " : "  ").add_outside(entry.name, 80);
        if (!entry.is_link) {
            text.add(": not a link, skipped");
        } else if (entry.target_failure) {
            text.add(": device link unreadable (").add(failure_name(*entry.target_failure)).add(")");
        } else {
            text.add(" -> ").add_outside(entry.target).add(": ");
            entry.connector ? text.add("names ").add_outside(*entry.connector, 80) : text.add("names no connector");
            if (const std::string_view kind = backlight_kind(entry.name); !kind.empty()) text.add(" (").add(kind).add(")");
        }
        lines.line(text.view());
    }
}

// The raw pair is shown beside the percentage, so a reading that gives no percentage can still be
// judged from its two numbers.
void write_panel_value_line(Paragraph& text, const PanelValueStep& values) {
    if (!values.reading) {
        text.add("cannot be read: ").add(failure_name(values.reading.error()));
        return;
    }
    text.add("brightness ").add_number(values.reading->brightness).add(" of max_brightness ").add_number(values.reading->maximum);
    values.percent ? text.add(": ").add_number(*values.percent).add(" %") : text.add(": no percentage");
}

}  // namespace

// An id with no known name, such as that of a deleted account, is written as its number.
Paragraph& write_user(Paragraph& text, uid_t user, const Machine& machine) {
    if (const auto name = machine.accounts().user_name(user)) return text.add_outside(*name, 64);
    return text.add("uid ").add_number(user);
}

Paragraph& write_group(Paragraph& text, gid_t group, const Machine& machine) {
    if (const auto name = machine.accounts().group_name(group)) return text.add_outside(*name, 64);
    return text.add("gid ").add_number(group);
}

// Writes the command line and then exactly one outcome: a timeout, another failure, or how the
// process ended.
Paragraph& write_run(Paragraph& text, const DdcutilRun& run, const Machine& machine) {
    for (std::size_t i = 0; i < run.arguments.size(); ++i) text.add(i == 0 ? "" : " ").add_outside(run.arguments[i], 40);
    text.add(": ");
    // A timeout names the limit, not the time measured. Both failure tests must come before the
    // termination is used, since it describes only a process that ran to its end.
    if (run.failure && *run.failure == FailureKind::TimedOut) return text.add("no answer within ").add_number(machine.time_limit_s).add(" s");
    if (run.failure) return text.add(failure_name(*run.failure)).add(" after ").add_seconds(run.nanoseconds);
    // The same field holds the exit status or the signal number, depending on the kind.
    text.add(run.termination.kind == Termination::Kind::exited ? "exit " : "ended by signal ").add_number(run.termination.code);
    return text.add(" in ").add_seconds(run.nanoseconds).add(", ").add_number(static_cast<std::int64_t>(run.output.size())).add(" bytes");
}

// Names at most eight connectors from the listing, each with its model if there is one, so that a
// reader can spot the one meant.
Paragraph& write_listed_connectors(Paragraph& text, const Machine& machine) {
    std::size_t shown = 0;
    for_each_block(machine.listing, [&](const ListingBlock& block) {
        if (block.connector.empty() || shown > 8) return;
        // The ninth connector finds `shown` at 8, writes the ellipsis and leaves it at 9. The
        // callback cannot stop the walk, so the test above then turns away the blocks that follow.
        if (shown++ == 8) {
            text.add(", …");
            return;
        }
        // `shown` was already raised by the test above, so the first connector sees 1 and gets no
        // comma.
        text.add(shown == 1 ? "" : ", ").add_outside(block.connector, 40);
        if (const std::string_view model = monitor_model(block.text); !model.empty()) text.add(" (").add_outside(model, 40).add(")");
    });
    return shown == 0 ? text.add("no connector") : text;
}

// Tells from a device's name who provides it. An empty result means the name is not known, and
// write_backlight_lines then leaves out the parentheses.
std::string_view backlight_kind(std::string_view name) {
    if (name.starts_with("acpi_video")) return "the firmware's (ACPI video)";
    // Must stay ahead of the "nvidia_" prefix test, which also matches this name and would credit
    // the driver.
    if (name == "nvidia_wmi_ec_backlight") return "NVIDIA's embedded controller's (WMI)";
    if (name.starts_with("nvidia_")) return "the NVIDIA driver's";
    if (name.starts_with("amdgpu_bl") || name.starts_with("radeon_bl")) return "amdgpu's (linked to its connector on recent kernels only)";
    return name == "intel_backlight" ? "i915's" : "";
}

Paragraph& write_what_our_file_does(Paragraph& text, OurFile file) {
    // Indexed by the OurFile value, so the order must follow its enumerators. One phrase too many
    // does not compile, but one too few leaves an empty phrase at the end.
    constexpr std::string_view does[our_file_count] = {
        "gives the display buses to the group i2c", "gives the group video write access to backlights",
        "removes the detect cache when a monitor is plugged in or out", "creates the group i2c", "loads i2c-dev at boot",
        "removes the detect cache for the hotplug rule", "removes the detect cache after a resume"};
    return text.add(does[static_cast<std::size_t>(file)]);
}

std::string_view step_name(const Step& step) {
    // One table serves two indexes: the position of the alternative in step.facts and the value of
    // NotReached::name. Adding or moving a step means changing both orders and this list together.
    constexpr std::string_view names[] = {"ddcutil", "detect", "listing", "address", "getvcp", "backlight", "panel-value"};
    // A step not reached holds only the name of the one it stands for, so it is sorted out before
    // its own index could be used on the table.
    if (const auto* not_reached = std::get_if<NotReached>(&step.facts)) return names[static_cast<std::size_t>(not_reached->name)];
    return names[step.facts.index()];
}

std::string_view status_name(Status status) {
    // The order must follow the enumerators of Status, because the value is used as the index.
    constexpr std::string_view names[] = {"ok", "warning", "failed", "not-run"};
    return names[static_cast<std::size_t>(status)];
}

// Turns the facts of one step into lines for whatever Lines object the caller passes, leaving
// indentation and wrapping to that object.
void write_step_lines(Lines& lines, const Step& step, const ConnectorReport& report, const Machine& machine) {
    Paragraph text;
    if (const auto* ddcutil = std::get_if<DdcutilStep>(&step.facts)) {
        // The failure is dereferenced without a test, so a run that did not start must carry one.
        if (!ddcutil->started()) {
            lines.line(text.add("cannot be started: ").add(failure_name(*ddcutil->run.failure)).view());
            return;
        }
        text.add_outside(ddcutil->path);
        if (ddcutil->version) {
            text.add(' ').add_outside(ddcutil->version->text, 40);
            const DdcutilVersion* number = version_number(*ddcutil);
            // A version text may not parse into a number, which gives null here; then no claim is
            // made about what the listing holds.
            if (number != nullptr && *number < first_version_listing_connectors) text.add(": lists no DRM connectors (they came with 1.3)");
        } else {
            // When no version was found, the run itself and the first line of its stderr are shown
            // instead, as the likeliest explanation.
            write_run(text.add(": --version gives no version: "), ddcutil->run, machine);
            if (const std::string_view said = first_line(ddcutil->run.errors); !said.empty()) text.add(": ").add_outside(said);
        }
        lines.line(text.view());
    } else if (const auto* detect = std::get_if<DetectStep>(&step.facts)) {
        write_detect_lines(lines, *detect, machine);
    } else if (const auto* located = std::get_if<ListingStep>(&step.facts)) {
        write_listing_line(text, *located, machine);
        lines.line(text.view());
    } else if (const auto* address = std::get_if<AddressStep>(&step.facts)) {
        write_address_line(text, *address, machine);
        lines.line(text.view());
    } else if (const auto* getvcp = std::get_if<GetvcpStep>(&step.facts)) {
        // Without a value the output is shown even after exit 0, since it is then the only
        // evidence of why nothing could be read from it.
        write_run_lines(lines, getvcp->run, machine, !getvcp->value);
        if (getvcp->value) lines.line(text.add("current value ").add_number(*getvcp->value).view());
    } else if (const auto* search = std::get_if<BacklightStep>(&step.facts)) {
        write_backlight_lines(lines, *search, report);
    } else if (const auto* values = std::get_if<PanelValueStep>(&step.facts)) {
        write_panel_value_line(text, *values);
        lines.line(text.view());
    } else {
        lines.line("not reached");
    }
}

// Writes the short subject that render_checks puts before the colon. The visitor has no catch-all,
// so a new kind of check does not compile until it is named here and in write_check_found.
void write_check_name(Paragraph& text, const Check& check, const Machine& machine) {
    std::visit(Overloaded{
                   [&](const I2cDevCheck&) { text.add("i2c-dev"); },
                   [&](const BusCheck& bus) { text.add("/dev/i2c-").add_number(bus.bus); },
                   [&](const BusesCheck&) { text.add("I2C buses"); },
                   [&](const UserCheck&) { text.add("user"); },
                   [&](const GroupCheck&) { text.add("group i2c"); },
                   [&](const BacklightCheck& backlight) { text.add("backlight ").add_outside(backlight.device, 80); },
                   [&](const InstalledCheck& file) { text.add("installed ").add(our_file(file.file).label); },
                   [&](const ConfigCheck&) { text.add("ddcutilrc"); },
                   [&](const SleepMultiplierCheck&) { text.add("ddcutilrc sleep multiplier"); },
                   [&](const IgnoredModelCheck& ignored) { text.add("ddcutilrc --ignore-mmid ").add_outside(ignored.model, 80); },
                   [&](const NoDdcMonitorCheck& monitor) { text.add("DDC/CI ").add_outside(monitor.connector, 40); },
                   [&](const RootViewCheck&) { text.add("sudo"); },
               },
               check.facts);
    (void)machine;
}

void write_check_found(Paragraph& text, const Check& check, const Machine& machine) {
    const Accounts& accounts = machine.accounts();
    const DdcutilStep* ddcutil = machine.ddcutil_facts();
    // Stands in as "1" when no version is known, so the texts below that mention a version have
    // something to print.
    const std::string_view version = ddcutil != nullptr && ddcutil->version ? ddcutil->version->text : "1";
    std::visit(Overloaded{
        [&](const I2cDevCheck& module) {
            text.add(module.loaded ? "loaded" : module.needed ? "not loaded: there is no /dev/i2c-*"
                                                                : "not loaded: monitors need it, and none is connected");
        },
        [&](const BusCheck& bus) {
            text.add("a display adapter's bus: ");
            // No access facts at all are worded the same as access allowed; the owner and mode can
            // be shown only when the facts are there.
            if (bus.access == nullptr || bus.access->allowed) {
                text.add("read-write");
            } else {
                write_user(text.add("no read-write access for "), accounts.viewer(), machine).add(" (");
                write_owner_and_mode(text, bus.access->file, machine);
                text.add(")");
            }
        },
        [&](const BusesCheck& count) {
            text.add_number(static_cast<std::int64_t>(count.displays)).add(" of a display adapter, ");
            text.add_number(static_cast<std::int64_t>(count.others)).add(" others (left alone)");
        },
        [&](const UserCheck&) {
            // This check shows the uid and groups of the accounts object, while the access checks
            // speak of its viewer(), which need not be the same user.
            write_user(text, accounts.uid(), machine).add(" (uid ").add_number(accounts.uid()).add("), groups ");
            write_group(text, accounts.gid(), machine);
            for (const gid_t group : accounts.groups()) {
                // The primary group is already written and often appears among the supplementary
                // ones too: gid 1000 with groups 1000 and 27 lists 1000 once, then 27.
                if (group != accounts.gid()) write_group(text.add(", "), group, machine);
            }
        },
        [&](const GroupCheck& group) {
            // The order carries the meaning. Root is answered before the group is looked for, and
            // membership in the session comes before the entry in /etc/group, so "this session is
            // not yet" is reached only when the two differ.
            if (accounts.viewer() == 0) text.add("root needs none");
            else if (!group.gid) text.add("no group i2c in /etc/group");
            else if (group.in_session) write_user(text, accounts.viewer(), machine).add(" is in it");
            else if (group.listed) text.add("/etc/group has you in it; this session is not yet");
            else write_user(text, accounts.viewer(), machine).add(" is not in it");
        },
        [&](const BacklightCheck& backlight) {
            if (backlight.access == nullptr || backlight.access->allowed) {
                write_user(text, accounts.viewer(), machine).add(" may write its brightness");
            } else {
                write_owner_and_mode(text.add("set would answer -1 ("), backlight.access->file, machine);
                text.add(")");
            }
        },
        [&](const InstalledCheck& file) {
            const Installed& installed = machine.installed(file.file);
            // An empty path means the file was not found. The first two texts end in "it" so that
            // the phrase from write_what_our_file_does completes the sentence.
            if (installed.path.empty()) text.add("missing: it ");
            else if (!installed.read_there) text.add(installed.path).add(", where nothing reads it: it ");
            else text.add(installed.path).add(": ");
            write_what_our_file_does(text, file.file);
        },
        [&](const ConfigCheck&) {
            const DdcutilConfig& config = machine.config();
            if (config.path.empty()) {
                text.add("none: ddcutil's defaults");
                return;
            }
            text.add_outside(config.path);
            if (config.unreadable) text.add(": cannot be read");
            for (const std::string_view options : config.option_lines) text.add(": options: ").add_outside(options);
            // "no options" is said only of a file that was read; an unreadable one also has an
            // empty list.
            if (!config.unreadable && config.option_lines.empty()) text.add(": no options");
        },
        [&](const SleepMultiplierCheck&) {
            text.add("--sleep-multiplier ").add_outside(machine.config().sleep_multiplier, 40).add(" with ddcutil ").add_outside(version, 40);
        },
        [&](const IgnoredModelCheck&) {
            // The check's status picks the wording here, so whoever sets the status also decides
            // which explanation is shown.
            text.add(check.status == Status::failed ? "ddcutil 1 does not know the option and refuses the whole file"
                                                    : "that monitor is excluded: its connector answers -1");
        },
        [&](const NoDdcMonitorCheck& monitor) {
            text.add("its monitor");
            if (!monitor.model.empty()) text.add(" (").add(monitor.model).add(")");
            text.add(" answers no DDC/CI");
            if (check.status == Status::ok) {
                text.add("; ddcutil ").add_outside(version, 40).add(" is not slowed by it");
            } else {
                text.add(": ddcutil 2 waits for it in every detect run (over a second), which brightness runs when the cache is "
                         "missing or stale; requests by bus are not slowed");
            }
        },
        [&](const RootViewCheck& root) {
            text.add("this is root's view, who may open every bus and write every backlight; ");
            write_user(text, root.user, machine).add("'s own requests may answer -1 where it shows a value");
        },
    }, check.facts);
}

// The first line starts right after the label and later ones are indented by nine blanks, the
// width of "    fix: ". The step and report are null when the advice is about the machine.
void PeopleRenderer::render_advice(std::string_view label, const Advice& advice, const Step* step, const ConnectorReport* report) {
    Paragraph text;
    write_fix(text, advice, step, report, machine_);
    out_.add(label);
    write_wrapped(out_, label.size(), "         ", text.view());
}

void PeopleRenderer::render_step(const Step& step, const ConnectorReport& report) {
    // "  ok   detect      first line", later lines under the first.
    const std::string_view name = step_name(step);
    // The 7 is the indent plus a plain mark. "detect" makes 13 and leaves 6 blanks of padding,
    // "panel-value" makes 18 and leaves one. The minimum matters because substr throws when its
    // start lies past the end.
    out_.add("  ").add(mark(step.status, style_)).add(name).add(under.substr(std::min(under.size(), 7 + name.size())));
    for (std::size_t i = 0; i < std::size(shown_); ++i) {
        // Compares addresses, not contents: connectors that share one ddcutil or detect step get
        // its details once and a reference after that. Steps must therefore stay alive and in
        // place while the renderer is in use.
        if (shown_[i] == &step) {
            out_.add("as for ").add_printable(shown_for_[i]).add('\n');
            return;
        }
    }
    if (std::holds_alternative<DdcutilStep>(step.facts) || std::holds_alternative<DetectStep>(step.facts)) {
        // Slot 0 is for ddcutil and slot 1 for detect. Each holds only the step printed last, so
        // another detect step replaces the one before it.
        const std::size_t slot = std::holds_alternative<DdcutilStep>(step.facts) ? 0 : 1;
        shown_[slot] = &step;
        shown_for_[slot] = report.connector;
    }
    // Puts the first line right after the step name and starts the later ones with `under`. Both
    // count as beginning at column 19, so they wrap at the same place.
    struct Writer final : Lines {
        Writer(Output& o) : out(o) {}
        void line(std::string_view text) override {
            if (!first) out.add(under);
            write_wrapped(out, under.size(), under, text);
            first = false;
        }
        Output& out;
        bool first = true;
    } writer(out_);
    write_step_lines(writer, step, report, machine_);
    // Only warnings get a note here. Advice for the failed step is printed by render_connector,
    // above the list of steps.
    if (step.status == Status::warning && step.advice.fix != Fix::none) render_advice(note, step.advice, &step, &report);
}

// Writes a heading with the answer, then the cause of a failure with its fix, the steps in order,
// and lastly what setting the brightness would need.
void PeopleRenderer::render_connector(const ConnectorReport& report) {
    // A negative answer means failure, so 0 counts as a valid brightness.
    const bool answers = report.answer >= 0;
    // Green marks an answer and bold red a failure; a connector with nothing attached is dimmed,
    // since no answer is expected from it. The colour lasts until the reset after the answer.
    if (style_.terminal) out_.add(answers ? "\x1b[1;32m" : report.nothing_connected ? "\x1b[2m" : "\x1b[1;31m");
    out_.add_printable(report.connector).add(report.panel ? " (panel" : " (monitor");
    if (report.drm != nullptr && !report.drm->model.empty()) out_.add(", ").add_printable(clip_at_character(report.drm->model, 40));
    out_.add(")");
    if (report.nothing_connected && !answers) {
        out_.add(": nothing connected");
    }
    out_.add(": brightness get answers ").add_number(report.answer);
    if (style_.terminal) out_.add(reset);
    out_.add('\n');
    // With nothing connected the heading says it all, and the steps are left out. A connector that
    // answers anyway is shown in full.
    if (report.nothing_connected && !answers) return;
    // The cause first: the step that failed and what to do.
    if (report.failed != nullptr) {
        out_.add("  ").add(mark(Status::failed, style_)).add(step_name(*report.failed)).add(": ").add(failure_name(report.failed->error)).add('\n');
        render_advice("    fix: ", report.failed->advice, report.failed, &report);
    }
    for (const Step* step : report.steps) render_step(*step, report);
    if (report.set_advice.fix != Fix::none) {
        // "set" is padded to twelve characters like a step name, although it is no step and has no
        // facts to list.
        out_.add("  ").add(mark(report.set_error ? Status::warning : Status::ok, style_)).add("set         ");
        Paragraph text;
        write_fix(text, report.set_advice, nullptr, &report, machine_);
        // The 19 is the length of `under` and must change along with it.
        write_wrapped(out_, 19, under, text.view());
    }
}

// Writes the machine-wide checks, each as its subject, a colon and what was found, with a fix
// below where there is one.
void PeopleRenderer::render_checks(const List<Check>& checks) {
    out_.add(style_.terminal ? "\x1b[1mmachine\x1b[0m\n" : "machine\n");
    for (const Check& check : checks) {
        Paragraph name;
        write_check_name(name, check, machine_);
        Paragraph found;
        write_check_found(found, check, machine_);
        out_.add("  ").add(mark(check.status, style_));
        // Name and finding are joined first so that they wrap as one text, from column 7 with
        // later lines at 9. The temporary paragraph lives until the call ends, which keeps the
        // view passed to it valid.
        write_wrapped(out_, 7, "         ", Paragraph().add(name.view()).add(": ").add(found.view()).view());
        // A machine check belongs to no step or connector, so both are passed as null and
        // write_fix has to do without them.
        if (check.advice.fix != Fix::none) render_advice("    fix: ", check.advice, nullptr, nullptr);
    }
}
