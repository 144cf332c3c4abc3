/*
 * Runs get_panel_percent with a road that writes what it sees into a report, then turns a failure
 * into one piece of advice. The report holds two steps, the backlight search and the panel values,
 * which the road fills through references. The values step starts as NotReached and is overwritten
 * once a device's values have been tried, so its facts tell which step failed. After a success the
 * walk also looks up whether the device's brightness attribute may be accessed for setting.
 */
#include "brightness/backlight_search.hpp"
#include "brightness/connector_name.hpp"
#include "brightness/request_steps.hpp"
#include "common/path_buffer.hpp"
#include "doctor/system_files.hpp"
#include "doctor/walks.hpp"

namespace {

// brightness's road for a panel as the doctor takes it: the search goes on
// past the entry brightness takes (every entry is shown), and each step's
// outcome is recorded.
struct DoctorPanelRoad {
    Memory& memory;
    std::string_view class_directory;
    Step& backlight;
    Step& values;
    List<BacklightSeen>& entries;

    Result<std::string_view> find_device(std::string_view connector) {
        BacklightStep& search = *std::get_if<BacklightStep>(&backlight.facts);
        const auto record = [&](const BacklightEntry& entry) -> Result<bool> {
            // The first match wins: if two entries name eDP-1, both are recorded but only the
            // earlier is marked chosen. An entry without a connector matches nothing.
            const bool chosen = search.chosen == nullptr && entry.connector == connector;
            BacklightSeen seen{.name = memory.copy(entry.name), .is_link = entry.is_link, .chosen = chosen};
            if (entry.is_link && entry.target) {
                seen.target = memory.copy(*entry.target);
                if (entry.connector) seen.connector = memory.copy(*entry.connector);
            } else if (entry.is_link) {
                seen.target_failure = entry.target.error();
            }
            const BacklightSeen* kept = entries.append(memory, seen);
            // Points at the list's entry, not at the local seen, because its name is handed back
            // after the visit has ended.
            if (chosen) search.chosen = kept;
            return false;
        };
        const Result<bool> listed = memory.watch(visit_backlight_entries(class_directory, record));
        // An error still counts as a listed class; only a visit that succeeds with false means
        // there is none.
        search.class_listed = !listed || *listed;
        // brightness stops at its match: what fails after it is not its road.
        if (search.chosen != nullptr) return search.chosen->name;
        if (!listed) search.failure = listed.error();
        return fail(listed ? FailureKind::BacklightDeviceNotFound : listed.error());
    }

    Result<PanelReading> read_values(std::string_view device) {
        PanelValueStep facts{.device = device, .reading = read_panel_values(device, class_directory)};
        if (!facts.reading) {
            facts.brightness_text = read_value_text(device, "/brightness");
            facts.maximum_text = read_value_text(device, "/max_brightness");
        }
        // Replaces NotReached even when the reading failed, which is how walk_panel lays the
        // failure on this step and not on the search.
        values.facts = facts;
        return facts.reading;
    }

    // Needs read_values to have run first, since it dereferences the PanelValueStep stored there.
    // The result is passed through unchanged.
    const Result<std::uint8_t>& percentage(const Result<std::uint8_t>& percent) {
        std::get_if<PanelValueStep>(&values.facts)->percent = percent;
        return percent;
    }

    std::string_view read_value_text(std::string_view device, std::string_view attribute) {
        PathBuffer<512> path;
        if (!path.assign({class_directory, "/", device, attribute})) return {};
        return read_attribute(memory, path.c_str()).value_or("(cannot be read)");
    }
};

// The failure test comes first because find_device sets class_listed to true on an error, and the
// later tests would then judge a list that may be cut short.
Advice advise_on_no_device(const BacklightStep& search) {
    if (search.failure) return {Fix::backlight_path_too_long};
    if (!search.class_listed) return {Fix::no_backlight_class};
    if (search.entries->empty()) return {Fix::backlight_class_empty};
    // Backlights that name another panel: the connector asked for may be
    // the wrong one.
    for (const BacklightSeen& entry : *search.entries) {
        if (entry.connector && is_internal_panel(*entry.connector)) return {Fix::ask_for_other_panel};
    }
    return {Fix::no_backlight_names_it};
}

}  // namespace

ConnectorReport* walk_panel(Machine& machine, std::string_view connector, std::string_view class_directory) {
    Memory& memory = machine.memory;
    auto* report = memory.make<ConnectorReport>();
    auto* entries = memory.make<List<BacklightSeen>>();
    Step* backlight = memory.make<Step>(Step{.facts = BacklightStep{.entries = entries}, .status = Status::ok});
    Step* values = memory.make<Step>(Step{.facts = NotReached{StepName::panel_value}});
    if (report == nullptr || entries == nullptr || backlight == nullptr || values == nullptr) return nullptr;
    report->connector = memory.copy(connector);
    report->panel = true;
    report->steps.append(memory, backlight);
    report->steps.append(memory, values);

    DoctorPanelRoad road{memory, class_directory, *backlight, *values, *entries};
    const Result<std::uint8_t> percent = get_panel_percent(connector, road);
    if (!percent) {
        Step& failed = std::holds_alternative<NotReached>(values->facts) ? *backlight : *values;
        failed.status = Status::failed;
        failed.error = percent.error();
        const auto* facts = std::get_if<PanelValueStep>(&values->facts);
        // The search arm has to come first: facts is null when the values were not reached. The
        // reading is tested before the percent error, so the last two arms speak only of values
        // that were read.
        failed.advice = &failed == backlight    ? advise_on_no_device(*std::get_if<BacklightStep>(&backlight->facts))
                        : !facts->reading       ? Advice{Fix::values_unreadable}
                        : percent.error() == FailureKind::MaximumIsZero ? Advice{Fix::maximum_is_zero}
                                                                        : Advice{Fix::brightness_over_maximum};
        report->failed = &failed;
        return report;
    }
    values->status = Status::ok;
    report->answer = *percent;

    // "set" writes the same device's brightness attribute.
    PathBuffer<512> path;
    const std::string_view device = std::get_if<PanelValueStep>(&values->facts)->device;
    const DeviceAccess* access = path.assign({class_directory, "/", device, "/brightness"})
                                     ? machine.device_access(DeviceAccess::Kind::backlight, path.view())
                                     : nullptr;
    // A refusal leaves the answer and the ok status in place, as reading worked. A null access,
    // which a path too long for the buffer also gives, leaves the set fields untouched.
    if (access != nullptr && !access->allowed) {
        report->set_error = FailureKind::AccessDenied;
        report->set_advice = {.fix = Fix::device_access, .access = access};
    }
    return report;
}
