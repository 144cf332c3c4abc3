#include "brightness/connector_name.hpp"
#include "common/path_buffer.hpp"
#include "doctor/system_files.hpp"
#include "doctor/walks.hpp"

namespace {

// Keeps every entry the search meets, and marks the one it takes.
class EntryRecorder final : public BacklightEntryVisitor {
public:
    EntryRecorder(Memory& memory, std::string_view connector, List<BacklightSeen>& entries)
        : memory_(memory), connector_(connector), entries_(entries) {}

    Result<bool> visit(const BacklightEntry& entry) override {
        const bool chosen = chosen_ == nullptr && backlight_entry_names(entry, connector_);
        BacklightSeen seen{.name = memory_.copy(entry.name), .is_link = entry.is_link, .target = {}, .target_failure = {},
                           .connector = {}, .chosen = chosen};
        if (entry.target_read) {
            seen.target = memory_.copy(entry.target);
            if (entry.connector) seen.connector = memory_.copy(*entry.connector);
        } else if (entry.is_link) {
            seen.target_failure = entry.target_failure;
        }
        const BacklightSeen* kept = entries_.append(memory_, seen);
        if (chosen) chosen_ = kept;
        return false;  // every entry is shown, not only up to the match
    }
    const BacklightSeen* chosen() const { return chosen_; }

private:
    Memory& memory_;
    std::string_view connector_;
    List<BacklightSeen>& entries_;
    const BacklightSeen* chosen_ = nullptr;
};

Advice advise_on_no_device(const BacklightStep& search) {
    if (search.entries->empty()) return {Fix::backlight_class_empty};
    // Backlights that name another panel: the connector asked for may be
    // the wrong one.
    for (const BacklightSeen& entry : *search.entries) {
        if (entry.connector && is_internal_panel(*entry.connector)) return {Fix::ask_for_other_panel};
    }
    return {Fix::no_backlight_names_it};
}

std::string_view read_value_text(Memory& memory, std::string_view class_directory, std::string_view device,
                                 std::string_view attribute) {
    PathBuffer<512> path;
    if (!path.assign({class_directory, "/", device, attribute})) return {};
    return read_attribute(memory, path.c_str()).value_or("(cannot be read)");
}

}  // namespace

ConnectorReport* walk_panel(Machine& machine, std::string_view connector, std::string_view class_directory) {
    Memory& memory = machine.memory;
    auto* report = memory.make<ConnectorReport>();
    auto* entries = memory.make<List<BacklightSeen>>();
    Step* backlight = memory.make<Step>(Step{.facts = BacklightStep{.entries = entries}});
    Step* values = memory.make<Step>(Step{.facts = NotReached{StepName::panel_value}});
    if (report == nullptr || entries == nullptr || backlight == nullptr || values == nullptr) return nullptr;
    report->connector = memory.copy(connector);
    report->panel = true;
    report->steps.append(memory, backlight);
    report->steps.append(memory, values);
    const auto fail_at = [&](Step& step, FailureKind error, Advice advice) {
        step.status = Status::failed;
        step.error = error;
        step.advice = advice;
        report->failed = &step;
        return report;
    };

    BacklightStep& search = *std::get_if<BacklightStep>(&backlight->facts);
    EntryRecorder recorder(memory, connector, *entries);
    const Result<bool> listed = memory.watch(visit_backlight_entries(class_directory, recorder));
    search.chosen = recorder.chosen();
    search.class_listed = !listed || *listed;
    // brightness stops at its match: what fails after it is not its road.
    if (!listed && search.chosen == nullptr) {
        search.failure = listed.error();
        return fail_at(*backlight, listed.error(), {Fix::backlight_path_too_long});
    }
    if (!search.class_listed) return fail_at(*backlight, FailureKind::BacklightDeviceNotFound, {Fix::no_backlight_class});
    if (search.chosen == nullptr) return fail_at(*backlight, FailureKind::BacklightDeviceNotFound, advise_on_no_device(search));
    backlight->status = Status::ok;

    const std::string_view device = search.chosen->name;
    PanelValueStep facts{.device = device, .reading = read_panel_values(device, class_directory)};
    if (facts.reading) facts.percent = percent_of_reading(*facts.reading);
    values->facts = facts;
    if (!facts.reading) {
        auto& unread = *std::get_if<PanelValueStep>(&values->facts);
        unread.brightness_text = read_value_text(memory, class_directory, device, "/brightness");
        unread.maximum_text = read_value_text(memory, class_directory, device, "/max_brightness");
        return fail_at(*values, facts.reading.error(), {Fix::values_unreadable});
    }
    if (!facts.percent) {
        return fail_at(*values, facts.percent.error(),
                       {facts.percent.error() == FailureKind::MaximumIsZero ? Fix::maximum_is_zero : Fix::brightness_over_maximum});
    }
    values->status = Status::ok;
    report->answer = *facts.percent;

    // "set" writes the same device's brightness attribute.
    PathBuffer<512> path;
    const DeviceAccess* access = path.assign({class_directory, "/", device, "/brightness"})
                                     ? machine.device_access(DeviceAccess::Kind::backlight, path.view())
                                     : nullptr;
    if (access != nullptr && !access->allowed) {
        report->set_error = FailureKind::AccessDenied;
        report->set_advice = {.fix = Fix::device_access, .access = access};
    }
    return report;
}
