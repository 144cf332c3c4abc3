// The words of each step and check, and the layout for people.
#include "brightness/monitor.hpp"
#include "common/text.hpp"
#include "doctor/render.hpp"

namespace {

constexpr std::size_t line_width = 80;
constexpr std::size_t shown_stream_lines = 2;
constexpr std::string_view under = "                   ";  // below a step's first line
constexpr std::string_view note = "                   note: ";
constexpr std::string_view note_next = "                         ";
constexpr std::string_view fix = "    fix: ";
constexpr std::string_view fix_next = "         ";

// Columns a text takes, near enough: one a character, four an escaped byte.
std::size_t columns(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t length; !text.empty(); text.remove_prefix(length == 0 ? 1 : length)) {
        length = utf8_sequence_length(text);
        count += length == 0 || static_cast<unsigned char>(text[0]) < 0x20 ? 4 : 1;
    }
    return count;
}

// Words filled into lines of at most line_width columns: the first from
// column `used`, the rest after `next`.
void write_wrapped(Output& out, std::size_t used, std::string_view next, std::string_view text) {
    bool line_empty = true;
    while (!text.empty()) {
        const std::string_view word = take_until(text, ' ');
        if (word.empty()) continue;
        if (!line_empty && used + 1 + columns(word) > line_width) {
            out.add('\n').add(next);
            used = next.size();
            line_empty = true;
        }
        if (!line_empty) out.add(' ');
        used += columns(word) + (line_empty ? 0 : 1);
        out.add_printable(word);
        line_empty = false;
    }
    out.add('\n');
}

Paragraph& write_owner_and_mode(Paragraph& text, const FileFacts& file, const Machine& machine) {
    write_user(text, file.status.st_uid, machine).add(':');
    write_group(text, file.status.st_gid, machine).add(' ').add_mode(file.status.st_mode & 07777);
    if (!file.has_acl) return text;
    text.add(" +ACL");
    if (file.acl_users != nullptr && !file.acl_users->empty()) {
        text.add(" for");
        for (const uid_t user : *file.acl_users) write_user(text.add(' '), user, machine);
    }
    return text;
}


void write_run_lines(Lines& lines, const DdcutilRun& run, const Machine& machine, bool with_output) {
    Paragraph text;
    for (std::size_t i = 0; i < run.arguments.size(); ++i) text.add(i == 0 ? "" : " ").add_outside(run.arguments[i], 40);
    if (run.failure == FailureKind::TimedOut) {
        text.add(": no answer within ").add_number(machine.time_limit_s).add(" s");
    } else if (run.failure) {
        text.add(": ").add(failure_name(*run.failure)).add(" after ").add_seconds(run.nanoseconds);
    } else {
        text.add(run.termination.kind == Termination::Kind::exited ? ": exit " : ": ended by signal ").add_number(run.termination.code);
        text.add(" in ").add_seconds(run.nanoseconds).add(", ").add_number(static_cast<std::int64_t>(run.output.size())).add(" bytes");
    }
    lines.line(text.view());
    // ddcutil says what went wrong in the first lines it prints.
    for (const std::string_view label : {"stdout", "stderr"}) {
        std::string_view stream = label == "stdout" ? run.output : run.errors;
        if (label == "stdout" && !with_output && run.exited_zero()) continue;
        for (std::size_t shown = 0; !stream.empty() && shown < shown_stream_lines;) {
            const std::string_view line = trim(take_until(stream, '\n'), blanks_and_line_ends);
            if (line.empty()) continue;
            Paragraph said;
            lines.line(said.add(label).add(": ").add_outside(line).view());
            ++shown;
        }
    }
}

void write_detect_lines(Lines& lines, const DetectStep& detect, const Machine& machine) {
    using Verdict = DetectCacheState::Verdict;
    Paragraph text;
    if (detect.again) {
        lines.line("the listing decided nothing: brightness runs ddcutil detect again (run here, nothing written)");
        return write_run_lines(lines, detect.run, machine, false);
    }
    const FileFacts& cache = detect.cache;
    text.add("cache ").add(machine.cache_path).add(": ");
    if (!cache.exists) text.add(cache.missing == FailureKind::FileNotFound ? "none" : failure_name(cache.missing));
    if (cache.exists) {
        const mode_t mode = cache.status.st_mode;
        text.add(S_ISREG(mode) ? "regular file" : S_ISDIR(mode) ? "directory" : S_ISLNK(mode) ? "symbolic link"
                 : S_ISFIFO(mode) ? "FIFO" : "special file").add(", ");
        write_user(text, cache.status.st_uid, machine).add("'s, ").add_number(cache.status.st_size).add(" bytes, ");
        write_age(text, detect.age_s);
    }
    if (detect.inspect_failure) return lines.line(text.add(": cannot be examined (").add(failure_name(*detect.inspect_failure)).add(")").view());
    if (detect.verdict == Verdict::fresh) {
        return lines.line(text.add(detect.read_failure ? ": fresh, but cannot be read" : ": fresh, brightness reads it").view());
    }
    const bool link = cache.exists && S_ISLNK(cache.status.st_mode);
    text.add(detect.verdict == Verdict::stale ? ": stale (over an hour old)" : detect.verdict == Verdict::not_regular ? ": not a regular file, never read"
             : link ? ": a link, never followed" : cache.exists ? ": cannot be opened" : "");
    lines.line(text.add(": brightness would run ddcutil detect (run here, nothing written)").view());
    write_run_lines(lines, detect.run, machine, false);
    if (!detect.run.exited_zero()) return;
    Paragraph written;
    if (detect.write.refusal) written.add("brightness could not write it to the cache: ").add(failure_name(*detect.write.refusal));
    lines.line(detect.write.refusal ? written.view() : "brightness would write this listing to the cache");
}

void write_listing_line(Paragraph& text, const ListingStep& located) {
    using Verdict = ListingStep::Verdict;
    const auto fill = [&](std::string_view name) {
        if (name == "header") text.add_outside(located.header, 60);
        if (name == "bus" && located.bus) text.add(" (bus /dev/i2c-").add_number(*located.bus).add(")");
        if (name == "address") {
            const MonitorAddress address = address_of_listed_display(ListedDisplay{*located.display, located.bus, located.entry});
            text.add(address.option).add(' ').add(address.value.view());
        }
    };
    switch (located.verdict) {
        case Verdict::counts: say(text, "block \"{header}\"{bus}: requests go to {address}", fill); return;
        case Verdict::unusable_block: say(text, "named in a block headed \"{header}\"{bus}, which never counts", fill); return;
        case Verdict::no_header: text.add("named before any \"Display N\" header: not counted"); return;
        case Verdict::unreadable_header: text.add("named on a \"Display\" line whose number does not read: not counted"); return;
        case Verdict::not_listed: break;
    }
    text.add("no DRM connector line names it; the listing names ");
    std::size_t shown = 0;
    for_each_block(located.listing, [&](const ListingBlock& block) {
        if (block.connector.empty() || shown > 8) return;
        if (shown++ == 8) return (void)text.add(", …");
        text.add(shown == 1 ? "" : ", ").add_outside(block.connector, 40);
        if (const std::string_view model = monitor_model(block.text); !model.empty()) text.add(" (").add_outside(model, 40).add(")");
    });
    if (shown == 0) text.add("no connector");
}

void write_address_line(Paragraph& text, const AddressStep& address, const Machine& machine) {
    text.add_outside(address.drm_connector, 80);
    const bool silent = !address.bus || *address.kernel == KernelBusAnswer::silent;
    if (!address.bus) text.add(": the block names no bus");
    if (address.bus) text.add(" on /dev/i2c-").add_number(*address.bus).add(": the kernel ");
    if (address.bus && *address.kernel == KernelBusAnswer::confirmed) text.add("confirms it");
    if (address.bus && *address.kernel == KernelBusAnswer::silent) text.add("is silent (it names no bus for the connector)");
    if (address.bus && *address.kernel == KernelBusAnswer::contradicted) {
        text.add("contradicts it");
        if (address.kernel_bus) text.add(" (the connector's bus is /dev/i2c-").add_number(*address.kernel_bus).add(")");
    }
    if (!silent) {
        if (!address.may) text.add("; brightness runs a fresh detect");
        return;
    }
    const DetectStep* detect = machine.detect_facts();
    if (!address.from_cache || detect == nullptr) text.add("; the listing is the request's own detect's");
    if (address.from_cache && detect != nullptr) write_user(text.add("; the listing is the cache's, "), detect->cache.status.st_uid, machine).add("'s");
    text.add(address.trusted ? ": taken as listed" : ": not trusted, brightness runs a fresh detect");
}

void write_backlight_lines(Lines& lines, const BacklightStep& search, const ConnectorReport& report) {
    Paragraph summary;
    if (search.failure) summary.add("the search fails: ").add(failure_name(*search.failure));
    if (!search.failure && !search.class_listed) summary.add("no ").add(backlight_class_directory);
    if (search.class_listed && search.chosen == nullptr && !search.failure) {
        summary.add("none of ").add_number(static_cast<std::int64_t>(search.entries->size())).add(" names ").add_outside(report.connector, 80);
    }
    if (search.chosen != nullptr) summary.add_outside(search.chosen->name, 80).add(" names ").add_outside(report.connector, 80);
    lines.line(summary.view());
    for (const BacklightSeen& entry : *search.entries) {
        Paragraph text;
        text.add(entry.chosen ? "* " : "  ").add_outside(entry.name, 80);
        if (!entry.is_link) text.add(": not a link, skipped");
        if (entry.target_failure) text.add(": device link unreadable (").add(failure_name(*entry.target_failure)).add(")");
        if (entry.is_link && !entry.target_failure) {
            text.add(" -> ").add_outside(entry.target).add(": names ");
            entry.connector ? text.add_outside(*entry.connector, 80) : text.add("no connector");
            if (const std::string_view kind = backlight_kind(entry.name); !kind.empty()) text.add(" (").add(kind).add(")");
        }
        lines.line(text.view());
    }
}

}  // namespace

Paragraph& write_age(Paragraph& text, std::int64_t seconds) {
    if (seconds < 0) text.add("dated ");
    const std::int64_t age = seconds == INT64_MIN ? INT64_MAX : seconds < 0 ? -seconds : seconds;
    if (age < 120) text.add_number(age).add(" s");
    if (age >= 120 && age < 2 * 3600) text.add_number(age / 60).add(" min");
    if (age >= 2 * 3600 && age < 2 * 86400) text.add_number(age / 3600).add(" h");
    if (age >= 2 * 86400) text.add_number(age / 86400).add(" days");
    return text.add(seconds < 0 ? " ahead" : " old");
}

Paragraph& write_user(Paragraph& text, uid_t user, const Machine& machine) {
    if (const auto name = machine.accounts().user_name(user)) return text.add_outside(*name, 64);
    return text.add("uid ").add_number(user);
}

Paragraph& write_group(Paragraph& text, gid_t group, const Machine& machine) {
    if (const auto name = machine.accounts().group_name(group)) return text.add_outside(*name, 64);
    return text.add("gid ").add_number(group);
}

std::string_view backlight_kind(std::string_view name) {
    if (name.starts_with("acpi_video")) return "the firmware's (ACPI video)";
    if (name == "nvidia_wmi_ec_backlight") return "NVIDIA's embedded controller's (WMI)";
    if (name.starts_with("nvidia_")) return "the NVIDIA driver's";
    if (name.starts_with("amdgpu_bl") || name.starts_with("radeon_bl")) return "amdgpu's (linked to its connector on recent kernels only)";
    return name == "intel_backlight" ? "i915's" : "";
}

std::string_view step_name(const Step& step) {
    constexpr std::string_view names[] = {"ddcutil", "detect", "listing", "address", "getvcp", "backlight", "panel-value"};
    if (const auto* not_reached = std::get_if<NotReached>(&step.facts)) return names[static_cast<std::size_t>(not_reached->name)];
    return names[step.facts.index()];
}

std::string_view status_name(Status status) {
    constexpr std::string_view names[] = {"ok", "warning", "failed", "not-run"};
    return names[static_cast<std::size_t>(status)];
}

void write_step_lines(Lines& lines, const Step& step, const ConnectorReport& report, const Machine& machine) {
    Paragraph text;
    if (const auto* ddcutil = std::get_if<DdcutilStep>(&step.facts)) {
        if (!ddcutil->started()) return lines.line(text.add("cannot be started: ").add(failure_name(*ddcutil->run.failure)).view());
        text.add_outside(ddcutil->path);
        if (ddcutil->version) text.add(' ').add_outside(ddcutil->version->text, 40);
        const DdcutilVersion* number = version_number(*ddcutil);
        if (number != nullptr && *number < first_version_listing_connectors) text.add(": lists no DRM connectors (they came with 1.3)");
        if (!ddcutil->version) text.add(": --version gives no version");
        lines.line(text.view());
        if (!ddcutil->version) write_run_lines(lines, ddcutil->run, machine, true);
    } else if (const auto* detect = std::get_if<DetectStep>(&step.facts)) {
        write_detect_lines(lines, *detect, machine);
    } else if (const auto* located = std::get_if<ListingStep>(&step.facts)) {
        write_listing_line(text, *located);
        lines.line(text.view());
    } else if (const auto* address = std::get_if<AddressStep>(&step.facts)) {
        write_address_line(text, *address, machine);
        lines.line(text.view());
    } else if (const auto* getvcp = std::get_if<GetvcpStep>(&step.facts)) {
        write_run_lines(lines, getvcp->run, machine, !getvcp->value);
        if (getvcp->value) lines.line(text.add("current value ").add_number(*getvcp->value).view());
    } else if (const auto* search = std::get_if<BacklightStep>(&step.facts)) {
        write_backlight_lines(lines, *search, report);
    } else if (const auto* values = std::get_if<PanelValueStep>(&step.facts)) {
        if (!values->reading) text.add("cannot be read: ").add(failure_name(values->reading.error()));
        if (values->reading) text.add("brightness ").add_number(values->reading->brightness).add(" of max_brightness ").add_number(values->reading->maximum);
        if (values->reading) values->percent ? text.add(": ").add_number(*values->percent).add(" %") : text.add(": no percentage");
        lines.line(text.view());
    } else {
        lines.line("not reached");
    }
}

void write_check(Paragraph& name, Paragraph& found, const Check& check, const Machine& machine) {
    using Kind = Check::Kind;
    const Accounts& accounts = machine.accounts();
    const DdcutilStep* ddcutil = machine.ddcutil_facts();
    const std::string_view version = ddcutil != nullptr && ddcutil->version ? ddcutil->version->text : "1";
    const bool denied = check.access != nullptr && !check.access->allowed;
    switch (check.kind) {
        case Kind::i2c_dev:
            name.add("i2c-dev");
            found.add(check.loaded ? "loaded" : check.status == Status::failed ? "not loaded: there is no /dev/i2c-*"
                                                                               : "not loaded: monitors need it, and none is connected");
            return;
        case Kind::bus:
            name.add("/dev/i2c-").add_number(check.number);
            found.add("a display adapter's bus: ");
            if (!denied) found.add("read-write");
            if (denied) write_owner_and_mode(write_user(found.add("no read-write access for "), accounts.viewer(), machine).add(" ("), check.access->file, machine).add(")");
            return;
        case Kind::buses:
            name.add("I2C buses");
            found.add_number(check.number).add(" of a display adapter, ").add_number(check.others).add(" others (left alone)");
            return;
        case Kind::user:
            name.add("user");
            write_user(found, accounts.uid(), machine).add(" (uid ").add_number(accounts.uid()).add("), groups ");
            write_group(found, accounts.gid(), machine);
            for (const gid_t group : accounts.groups()) {
                if (group != accounts.gid()) write_group(found.add(", "), group, machine);
            }
            return;
        case Kind::sudo:
            name.add("sudo");
            write_user(found.add("this is root's view, who may open every bus and write every backlight; "), accounts.viewer(), machine);
            found.add("'s own requests may answer -1 where it shows a value");
            return;
        case Kind::group_i2c: {
            name.add("group i2c");
            const std::optional<gid_t> gid = accounts.group_id("i2c");
            if (accounts.viewer() == 0) found.add("root needs none");
            if (accounts.viewer() != 0 && !gid) found.add("no group i2c in /etc/group");
            if (accounts.viewer() == 0 || !gid) return;
            write_user(found, accounts.viewer(), machine);
            if (accounts.viewer_in_group(*gid)) found.add(" is in it");
            if (!accounts.viewer_in_group(*gid)) found.add(accounts.lists_member(*gid, accounts.viewer()) ? ": /etc/group has it, this session not yet" : " is not in it");
            return;
        }
        case Kind::backlight:
            name.add("backlight ").add_outside(check.name, 80);
            if (!denied) write_user(found, accounts.viewer(), machine).add(" may write its brightness");
            if (denied) write_owner_and_mode(found.add("set would answer -1 ("), check.access->file, machine).add(")");
            return;
        case Kind::installed: {
            constexpr std::string_view does[our_file_count] = {
                "gives the display buses to the group i2c", "gives the group video write access to backlights",
                "removes the detect cache when a monitor is plugged in or out", "creates the group i2c", "loads i2c-dev at boot",
                "removes the detect cache for the hotplug rule", "removes the detect cache after a resume"};
            const Installed& installed = machine.installed(static_cast<OurFile>(check.number));
            name.add("installed ").add(our_file(static_cast<OurFile>(check.number)).label);
            if (installed.path.empty()) found.add("missing: it ");
            if (!installed.path.empty()) found.add(installed.path).add(installed.read_there ? ": " : ", where nothing reads it: it ");
            found.add(does[check.number]);
            return;
        }
        case Kind::ddcutilrc: {
            const DdcutilConfig& config = machine.config();
            name.add("ddcutilrc");
            if (config.path.empty()) found.add("none: ddcutil's defaults");
            if (config.path.empty()) return;
            found.add_outside(config.path).add(config.unreadable ? ": cannot be read" : config.option_lines.empty() ? ": no options" : "");
            for (const std::string_view options : config.option_lines) found.add(": options: ").add_outside(options);
            return;
        }
        case Kind::sleep_multiplier:
            name.add("ddcutilrc sleep multiplier");
            found.add("--sleep-multiplier ").add_outside(machine.config().sleep_multiplier, 40).add(" with ddcutil ").add_outside(version, 40);
            return;
        case Kind::ignored_model:
            name.add("ddcutilrc --ignore-mmid ").add_outside(check.name, 80);
            found.add(check.status == Status::failed ? "ddcutil 1 does not know the option and refuses the whole file"
                                                     : "that monitor is excluded: its connector answers -1");
            return;
        case Kind::monitor_without_ddc:
            name.add("DDC/CI ").add_outside(check.connector, 40);
            found.add("its monitor");
            if (!check.name.empty()) found.add(" (").add(check.name).add(")");
            if (check.status == Status::ok) found.add(" answers no DDC/CI; ddcutil ").add_outside(version, 40).add(" is not slowed by it");
            if (check.status != Status::ok) {
                found.add(" answers no DDC/CI: ddcutil 2 waits for it in every detect run (over a second), which brightness runs when "
                          "the cache is missing or stale; requests by bus are not slowed");
            }
            return;
    }
}

std::string_view PeopleRenderer::mark(Status status) const {
    constexpr std::string_view marks[2][4] = {{"ok   ", "warn ", "FAIL ", "--   "},
                                              {"\x1b[32m✓\x1b[0m ", "\x1b[1;33m!\x1b[0m ", "\x1b[1;31m✗\x1b[0m ", "\x1b[2m·\x1b[0m "}};
    return marks[terminal_ ? 1 : 0][static_cast<std::size_t>(status)];
}

void PeopleRenderer::render_fix(std::string_view label, std::string_view next, const Advice& advice, const Step* step,
                                const ConnectorReport* report) {
    Paragraph text;
    write_fix(text, advice, step, report, machine_);
    out_.add(label);
    write_wrapped(out_, label.size(), next, text.view());
}

void PeopleRenderer::render_step(const Step& step, const ConnectorReport& report) {
    // "  ok   detect      first line", the next lines below it.
    const std::string_view name = step_name(step);
    out_.add("  ").add(mark(step.status)).add(name).add(under.substr(std::min(under.size(), 7 + name.size())));
    const bool shared = &step == machine_.detect_step || std::holds_alternative<DdcutilStep>(step.facts);
    std::string_view& shown_for = shown_for_[std::holds_alternative<DdcutilStep>(step.facts) ? 0 : 1];
    if (shared && !shown_for.empty()) {
        out_.add("as for ").add_printable(shown_for).add('\n');
        return;
    }
    if (shared) shown_for = report.connector;
    struct Writer final : Lines {
        explicit Writer(Output& o) : out(o) {}
        void line(std::string_view text) override {
            if (!first) out.add(under);
            write_wrapped(out, under.size(), under, text);
            first = false;
        }
        Output& out;
        bool first = true;
    } writer(out_);
    write_step_lines(writer, step, report, machine_);
    if (step.status == Status::warning && step.advice.fix != Fix::none) render_fix(note, note_next, step.advice, &step, &report);
}

void PeopleRenderer::render_connector(const ConnectorReport& report) {
    const bool answers = report.answer >= 0;
    const bool nothing = report.nothing_connected && !answers;
    if (terminal_) out_.add(answers ? "\x1b[1;32m" : nothing ? "\x1b[2m" : "\x1b[1;31m");
    out_.add_printable(report.connector).add(report.panel ? " (panel" : " (monitor");
    if (report.drm != nullptr && !report.drm->model.empty()) out_.add(", ").add_printable(clip_at_character(report.drm->model, 40));
    out_.add(nothing ? "): nothing connected: brightness get answers " : "): brightness get answers ").add_number(report.answer);
    out_.add(terminal_ ? "\x1b[0m\n" : "\n");
    if (nothing) return;
    // The cause first: the step that failed and what to do.
    if (report.failed != nullptr) {
        out_.add("  ").add(mark(Status::failed)).add(step_name(*report.failed)).add(": ").add(failure_name(report.failed->error)).add('\n');
        render_fix(fix, fix_next, report.failed->advice, report.failed, &report);
    }
    for (const Step* step : report.steps) render_step(*step, report);
    if (report.set_advice.fix != Fix::none) {
        out_.add("  ").add(mark(report.set_error ? Status::warning : Status::ok)).add("set         ");
        Paragraph text;
        write_fix(text, report.set_advice, nullptr, &report, machine_);
        write_wrapped(out_, under.size(), under, text.view());
    }
}

void PeopleRenderer::render_checks(const List<Check>& checks) {
    out_.add(terminal_ ? "\x1b[1mmachine\x1b[0m\n" : "machine\n");
    for (const Check& check : checks) {
        Paragraph name;
        Paragraph found;
        write_check(name, found, check, machine_);
        out_.add("  ").add(mark(check.status));
        write_wrapped(out_, 7, "         ", name.add(": ").add(found.view()).view());
        if (check.advice.fix != Fix::none) render_fix(fix, fix_next, check.advice, nullptr, nullptr);
    }
}
