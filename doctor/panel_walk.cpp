/*
 * Repeats the search for the backlight that names a connector and the reading of its values, and
 * records what it meets in a ConnectorReport. walk_panel hands an EntryRecorder to
 * visit_backlight_entries, judges the outcome, and goes on to the values only when an entry was
 * chosen. A failure of the search or of the values becomes a failed step with a hint, and the
 * report is still returned; an error result means that the walk itself could not be completed. The
 * report and the texts built for it live in the machine's arena, so they must not be used after
 * it.
 */
#include "doctor/panel_walk.hpp"

#include "brightness/connector_name.hpp"
#include "common/path_buffer.hpp"
#include "doctor/file_facts.hpp"
#include "doctor/text_builder.hpp"

namespace {

// Bounds the link target kept for an entry. Names and connectors are kept whole and clipped to 80
// when they are put into a line.
constexpr std::size_t shown_limit = 200;

// Keeps every entry the search meets, and marks the one it takes.
class EntryRecorder final : public BacklightEntryVisitor {
public:
    EntryRecorder(Arena& arena, std::string_view connector, ConnectorReport& report)
        : arena_(arena), connector_(connector), report_(report) {}

    Result<bool> visit(const BacklightEntry& entry) override {
        // The test of chosen_ comes first, so a second entry that names the same connector is kept
        // but not marked.
        const bool chosen = !chosen_ && backlight_entry_names(entry, connector_);
        // The name is copied whole because walk_panel builds attribute paths from the chosen one;
        // a clipped name would lead to another path.
        BacklightSeen seen{.name = TRY(arena_.copy(entry.name)),
                           .is_link = entry.is_link,
                           .target = {},
                           .target_failure = {},
                           .connector = {},
                           .chosen = chosen,
                           .kind = backlight_kind(entry.name)};
        // Three cases are kept apart for describe_entry: a target that was read, a link whose
        // target could not be read (target_failure is set), and an entry that is no link (both
        // stay empty).
        if (entry.target_read) {
            seen.target = TRY(copy_clipped(arena_, entry.target, shown_limit));
            if (entry.connector) seen.connector = TRY(arena_.copy(*entry.connector));
        } else if (entry.is_link) {
            seen.target_failure = entry.target_failure;
        }
        BacklightSeen* kept = TRY(report_.backlights.append(arena_, seen));
        // Points at the copy in the report's list, not at the local `seen`, which ends with this
        // call.
        if (chosen) chosen_ = kept;
        return false;  // every entry is shown, not only up to the match
    }
    const BacklightSeen* chosen() const { return chosen_; }

private:
    Arena& arena_;
    std::string_view connector_;
    ConnectorReport& report_;
    const BacklightSeen* chosen_ = nullptr;
};

// One line per entry, with a star for the chosen one. An intel_backlight with the connector eDP-1
// gives "* intel_backlight -> TARGET: names eDP-1 (i915's)", where TARGET is the clipped link
// target.
Result<std::string_view> describe_entry(Arena& arena, const BacklightSeen& entry) {
    TextBuilder line(arena);
    line.add(entry.chosen ? "* " : "  ").add_clipped(entry.name, 80);
    if (!entry.is_link) return line.add(": not a link, skipped").finish();
    if (entry.target_failure) return line.add(": device link unreadable (").add(failure_name(*entry.target_failure)).add(")").finish();
    line.add(" -> ").add(entry.target).add(": ");
    if (entry.connector) {
        line.add("names ").add_clipped(*entry.connector, 80);
    } else {
        line.add("names no connector");
    }
    if (!entry.kind.empty()) line.add(" (").add(entry.kind).add(")");
    return line.finish();
}

// Picks the hint for a search that ended without a match, from the most telling case down: no
// entries at all, entries that name other internal panels, and last, entries that name none.
Result<std::string_view> no_device_fix(Arena& arena, std::string_view connector, const ConnectorReport& report) {
    TextBuilder text(arena);
    if (report.backlights.empty()) {
        text.add("/sys/class/backlight is empty: no driver registered a backlight; the kernel parameter ");
        return text.add("acpi_backlight=native may bring up the graphics driver's own").finish();
    }
    // Backlights that name another panel: the connector asked for may be
    // the wrong one.
    std::size_t naming_panels = 0;
    // Counted before any text is written, because both the choice of this case and its closing
    // words depend on the number.
    for (const BacklightSeen& entry : report.backlights) {
        if (entry.connector && is_internal_panel(*entry.connector)) ++naming_panels;
    }
    if (naming_panels > 0) {
        text.add("no backlight names ").add_clipped(connector, 80).add("; ");
        bool first = true;
        for (const BacklightSeen& entry : report.backlights) {
            // The same test as in the count, so the names listed agree with "that one" or "one of
            // them".
            if (!entry.connector || !is_internal_panel(*entry.connector)) continue;
            text.add(first ? "" : ", ").add_clipped(entry.name, 80).add(" names ").add_clipped(*entry.connector, 80);
            first = false;
        }
        return text.add(naming_panels == 1 ? ": ask for that one" : ": ask for one of them").finish();
    }
    text.add("no backlight names ").add_clipped(connector, 80).add(": ");
    bool first = true;
    std::string_view example;
    for (const BacklightSeen& entry : report.backlights) {
        text.add(first ? "" : ", ").add_clipped(entry.name, 80);
        if (!entry.kind.empty()) text.add(" is ").add(entry.kind);
        // Keeps what follows the last slash: "../../0000:01:00.0" gives "0000:01:00.0". Without a
        // slash rfind returns npos, and npos + 1 wraps to 0, so the whole target is shown.
        if (!entry.target.empty()) text.add(", its device ").add(entry.target.substr(entry.target.rfind('/') + 1));
        // The first entry's name fills in the brightnessctl command at the end of the hint.
        if (example.empty()) example = entry.name;
        first = false;
    }
    text.add(". brightness reaches only a backlight that the graphics driver registers on the connector; ");
    text.add("the kernel parameter acpi_backlight=native may bring one up, or a tool that names the device serves (brightnessctl -d ");
    return text.add_clipped(example, 80).add(")").finish();
}

// Reads the attribute again as text, so that the hint can show what is really there, such as:
// brightness holds "12a". A failed read is put into words here and is not passed on as an error.
Result<std::string_view> quoted_attribute(Arena& arena, std::string_view class_directory, std::string_view device,
                                          std::string_view attribute) {
    PathBuffer<512> path;
    TRY(path.assign({class_directory, "/", device, "/", attribute}));
    const Result<std::string_view> value = read_attribute(arena, path.c_str());
    TextBuilder text(arena);
    text.add(attribute);
    if (!value) return text.add(" cannot be read (").add(failure_name(value.error())).add(")").finish();
    return text.add(" holds \"").add_clipped(*value, 40).add("\"").finish();
}

Result<std::string_view> value_failure_fix(Arena& arena, std::string_view class_directory, std::string_view device,
                                           FailureKind failure) {
    TextBuilder text(arena);
    // Both attributes are quoted because the failure kind alone does not tell which of the two
    // caused it.
    text.add(device).add(": ").add_result(quoted_attribute(arena, class_directory, device, "brightness"));
    text.add(", ").add_result(quoted_attribute(arena, class_directory, device, "max_brightness"));
    // The rule about the format helps only when the content was refused; for other failures the
    // quoted texts stand alone.
    if (failure == FailureKind::InvalidCharacter || failure == FailureKind::Overflow) {
        text.add(": brightness reads each as a plain number and a line feed, nothing else");
    }
    return text.finish();
}

}  // namespace

std::string_view backlight_kind(std::string_view name) {
    // Prefixes are used where a number may follow, as in acpi_video0. The full name
    // nvidia_wmi_ec_backlight has to be tested before the prefix nvidia_, which would match it
    // too. The results are literals, so an entry can keep one without a copy.
    if (name.starts_with("acpi_video")) return "the firmware's (ACPI video)";
    if (name == "nvidia_wmi_ec_backlight") return "NVIDIA's embedded controller's (WMI)";
    if (name.starts_with("nvidia_")) return "the NVIDIA driver's";
    if (name.starts_with("amdgpu_bl") || name.starts_with("radeon_bl")) return "amdgpu's (linked to its connector on recent kernels only)";
    if (name == "intel_backlight") return "i915's";
    return {};
}

Result<ConnectorReport*> walk_panel(Machine& machine, std::string_view connector, std::string_view class_directory) {
    Arena& arena = machine.arena;
    // Built in place in arena memory: nobody deletes the report, and the pointer returned is good
    // as long as that memory is.
    auto* report = new (TRY(arena.allocate_array<ConnectorReport>(1))) ConnectorReport();
    report->connector = TRY(arena.copy(connector));
    report->panel = true;

    // Both steps are added before the search, so "panel-value" is in the report even when the walk
    // ends at "backlight"; it then keeps the status it started with.
    Step& backlight = *TRY(report->add_step(arena, "backlight"));
    Step& values = *TRY(report->add_step(arena, "panel-value"));
    EntryRecorder recorder(arena, connector, *report);
    const Result<bool> listed = visit_backlight_entries(class_directory, recorder);
    const BacklightSeen* chosen = recorder.chosen();
    TRY(backlight.facts.add_integer(arena, "entries", static_cast<std::int64_t>(report->backlights.size())));
    TRY(backlight.facts.add_text_or_null(arena, "device", chosen ? std::optional(chosen->name) : std::nullopt));
    TextBuilder summary(arena);
    // brightness stops at its match: what fails after it is not its road.
    if (!listed && chosen == nullptr) {
        summary.add("the search fails: ").add(failure_name(listed.error()));
        TextBuilder hint(arena);
        hint.add("a backlight's path does not fit brightness's 512 bytes (").add(failure_name(listed.error())).add(")");
        report->fail_at(backlight, listed.error(), TRY(hint.finish()));
    } else if (listed && !*listed) {
        // The search ran but answered false, which is reported as a missing class directory. An
        // empty directory goes to the next case instead, where no_device_fix has its own words for
        // it.
        summary.add("no ").add(class_directory);
        TextBuilder hint(arena);
        hint.add("this machine has no ").add(class_directory).add(": no driver registered a backlight");
        report->fail_at(backlight, FailureKind::BacklightDeviceNotFound, TRY(hint.finish()));
    } else if (chosen == nullptr) {
        summary.add("none of ").add_number(static_cast<std::int64_t>(report->backlights.size())).add(" names ").add_clipped(connector, 80);
        report->fail_at(backlight, FailureKind::BacklightDeviceNotFound, TRY(no_device_fix(arena, connector, *report)));
    } else {
        backlight.status = Status::ok;
        summary.add(chosen->name).add(" names ").add_clipped(connector, 80);
    }
    // The summary goes in first, so the verdict stands above the lines of the single entries.
    TRY(backlight.lines.append(arena, summary.finish()));
    for (const BacklightSeen& entry : report->backlights) TRY(backlight.lines.append(arena, describe_entry(arena, entry)));
    if (chosen == nullptr) return report;

    const std::string_view device = chosen->name;
    const Result<PanelReading> reading = read_panel_values(device, class_directory);
    if (!reading) {
        TextBuilder line(arena);
        TRY(values.lines.append(arena, line.add("cannot be read: ").add(failure_name(reading.error())).finish()));
        report->fail_at(values, reading.error(), TRY(value_failure_fix(arena, class_directory, device, reading.error())));
        return report;
    }
    // The raw numbers are recorded before the percentage is worked out, so they are in the report
    // even when none can be given.
    TRY(values.facts.add_integer(arena, "brightness", reading->brightness));
    TRY(values.facts.add_integer(arena, "max_brightness", reading->maximum));
    // The percentage has to fit a uint8_t: 50 of 200 is 25, but 300 of 100 would be 300, past 255,
    // and is refused. A maximum of 0 fails with its own kind, since there is nothing to divide by.
    const Result<std::uint8_t> percent = percent_of_reading(*reading);
    TextBuilder line(arena);
    line.add("brightness ").add_number(reading->brightness).add(" of max_brightness ").add_number(reading->maximum);
    if (!percent) {
        TextBuilder hint(arena);
        if (percent.error() == FailureKind::MaximumIsZero) {
            hint.add(device).add(" reports max_brightness 0: it has no range, and brightness answers -1 for it; ");
            hint.add("another backlight (the kernel parameter acpi_backlight=native may bring one up) or the driver's fix is needed");
        } else {
            hint.add(device).add("'s brightness is more than 2.55 times its max_brightness: no percentage fits");
        }
        TRY(values.lines.append(arena, line.add(": no percentage").finish()));
        // An explicit null keeps the "percent" key in the facts once the values have been read,
        // with or without a result.
        TRY(values.facts.add_null(arena, "percent"));
        report->fail_at(values, percent.error(), TRY(hint.finish()));
        return report;
    }
    values.status = Status::ok;
    TRY(values.lines.append(arena, line.add(": ").add_number(*percent).add(" %").finish()));
    TRY(values.facts.add_integer(arena, "percent", *percent));
    // Set on this path alone; the earlier returns leave the answer as the new report had it.
    report->answer = *percent;

    // "set" writes the same device's brightness attribute.
    PathBuffer<512> path;
    TRY(path.assign({class_directory, "/", device, "/brightness"}));
    // A device that can be read may still refuse writes. That goes into set_error and set_hint and
    // not through fail_at, so the answer and the steps of "get" stay successful.
    if (const auto fix = TRY(backlight_write_fix(machine, path.c_str()))) {
        report->set_error = FailureKind::AccessDenied;
        report->set_hint = *fix;
    }
    return report;
}
