#include <algorithm>

#include "brightness/ddcutil.hpp"
#include "common/decimal.hpp"
#include "brightness/monitor.hpp"
#include "doctor/ddcutil_facts.hpp"
#include "doctor/listing.hpp"
#include "doctor/names.hpp"
#include "doctor/sysfs.hpp"
#include "doctor/walks.hpp"

namespace {

using Verdict = ListingStep::Verdict;

bool mentions(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

// The bus of the display's block, when this user may not open it.
const DeviceAccess* closed_bus(Machine& machine, std::optional<std::uint32_t> bus) {
    const DeviceAccess* access = bus ? machine.bus_access(*bus) : nullptr;
    return access != nullptr && !access->allowed ? access : nullptr;
}

// Whether a detect run now places the connector elsewhere than the
// cache's listing did: the cache is older than the last change of monitors.
bool cache_is_older(Machine& machine, std::string_view connector, const ListingStep& cached) {
    if (machine.detect().ran) return false;
    const DdcutilRun& now = machine.detect_now();
    if (!now.exited_zero()) return false;
    const ListingStep fresh = locate_in_listing(now.output, connector);
    return fresh.verdict == Verdict::counts && (fresh.display != cached.display || fresh.bus != cached.bus);
}

Advice advise_on_unlisted(Machine& machine, const ConnectorReport& report) {
    const std::string_view listing = machine.listing();
    if (report.drm == nullptr && !machine.connectors().empty()) {
        const NameSuggestion near = suggest_connector(machine.connectors(), report.connector);
        return {.fix = Fix::no_such_connector, .text = near.connector ? near.connector->name : std::string_view(),
                .number = static_cast<std::uint64_t>(near.slip)};
    }
    if (report.drm != nullptr && report.drm->status == "disconnected") return {Fix::nothing_plugged_in};
    // Without i2c-dev ddcutil reaches no monitor at all.
    if (!machine.i2c_dev_loaded() && !locate_in_listing(listing, "").display) return {Fix::load_i2c_dev};
    if (report.drm != nullptr) {
        if (const DeviceAccess* bus = closed_bus(machine, report.drm->bus)) return {.fix = Fix::device_access, .access = bus};
    }
    if (!listing.empty() && !lists_any_connector(listing)) return {Fix::no_connector_lines};
    return {Fix::monitor_not_listed};
}

Advice advise_on_listing(Machine& machine, const ConnectorReport& report, const ListingStep& located) {
    const DdcutilVersion* version = version_number(machine.ddcutil());
    if (version != nullptr && *version < first_version_listing_connectors && !lists_any_connector(machine.listing())) {
        return {Fix::old_ddcutil};
    }
    if (cache_is_older(machine, report.connector, located)) return {Fix::cache_older_than_monitors};
    switch (located.verdict) {
        case Verdict::unusable_block:
            if (located.header.starts_with("Invalid display")) {
                if (const DeviceAccess* bus = closed_bus(machine, located.bus)) return {.fix = Fix::device_access, .access = bus};
                return {Fix::switch_ddc_on};
            }
            if (located.header.starts_with("DDC_disabled")) {
                return {.fix = Fix::monitor_excluded, .text = monitor_model_id(machine.memory, located.block)};
            }
            return {located.header.starts_with("Phantom display") ? Fix::phantom_display : Fix::busy_display};
        case Verdict::no_header:
        case Verdict::unreadable_header: return {Fix::outside_a_block};
        default: return advise_on_unlisted(machine, report);
    }
}

Advice advise_on_getvcp(Machine& machine, const ConnectorReport& report, const ListingStep& located, const GetvcpStep& getvcp,
                        FailureKind failure) {
    const DdcutilRun& run = getvcp.run;
    if (run.failure) {
        switch (*run.failure) {
            case FailureKind::TimedOut: return {Fix::getvcp_timed_out};
            case FailureKind::StdoutStreamTooLong: return {Fix::getvcp_output_too_long};
            case FailureKind::StderrStreamTooLong: return {Fix::getvcp_warnings_too_long};
            default: return {Fix::getvcp_cannot_run};
        }
    }
    const std::string_view said = first_line(run.output).empty() ? first_line(run.errors) : first_line(run.output);
    if (failure == FailureKind::BrightnessNotFound) return {.fix = Fix::no_value_in_answer, .text = first_line(run.output)};
    if (failure != FailureKind::CommandFailed) return {.fix = Fix::value_not_a_number, .text = first_line(run.output)};
    // ddcutil could not do it: the bus, a cache that names another monitor
    // now, or the monitor itself, as ddcutil's own words say.
    if (const DeviceAccess* bus = closed_bus(machine, located.bus)) return {.fix = Fix::device_access, .access = bus};
    if (cache_is_older(machine, report.connector, located)) return {Fix::cache_older_than_monitors};
    const auto says = [&](std::string_view what) { return mentions(run.output, what) || mentions(run.errors, what); };
    if (says("No monitor detected") || says("Display not found") || says("not found") || says("does not exist")) {
        return {.fix = Fix::monitor_gone, .text = said};
    }
    if (says("nsupported feature")) return {.fix = Fix::feature_unsupported, .text = said};
    if (says("DDC communication failed") || says("Invalid response") || says("does not support DDC/CI")) {
        return {.fix = Fix::monitor_without_ddc, .text = said};
    }
    return {.fix = Fix::getvcp_fails, .text = said};
}

// "max value = N" of getvcp's answer, for what a set may meet.
std::uint64_t maximum_of_answer(std::string_view output) {
    constexpr std::string_view marker = "max value = ";
    const std::size_t at = output.find(marker);
    if (at == std::string_view::npos) return 0;
    std::string_view rest = output.substr(at + marker.size());
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    return parse_unsigned_decimal<std::uint32_t>(rest.substr(0, rest.find_first_not_of("0123456789"))).value_or(0);
}

}  // namespace

ConnectorReport* walk_monitor(Machine& machine, std::string_view connector) {
    Memory& memory = machine.memory;
    auto* report = memory.make<ConnectorReport>();
    if (report == nullptr) return nullptr;
    report->connector = memory.copy(connector);
    report->drm = find_drm_connector(machine.connectors(), connector);
    const auto take = [&](const Step& step) {
        report->steps.append(memory, &step);
        if (step.status == Status::failed) report->failed = &step;
        return step.status != Status::failed;
    };
    const auto not_reached = [&](std::initializer_list<StepName> names) {
        for (const StepName name : names) {
            if (const Step* step = memory.make<Step>(Step{.facts = NotReached{name}})) report->steps.append(memory, step);
        }
        return report;
    };
    if (!take(machine.ddcutil_step())) return not_reached({StepName::detect, StepName::listing, StepName::getvcp});
    if (!take(machine.detect_step())) return not_reached({StepName::listing, StepName::getvcp});

    Step* listing = memory.make<Step>(Step{.facts = locate_in_listing(machine.listing(), connector), .status = Status::ok});
    if (listing == nullptr) return report;
    const ListingStep& located = *std::get_if<ListingStep>(&listing->facts);
    if (located.verdict != Verdict::counts) {
        listing->status = Status::failed;
        listing->error = FailureKind::ConnectorNotListed;
        listing->advice = advise_on_listing(machine, *report, located);
        take(*listing);
        return not_reached({StepName::getvcp});
    }
    // Two cards with a connector of this name: the listing decides which.
    if (report->drm != nullptr && report->drm->name_shared) {
        listing->status = Status::warning;
        listing->advice = {.fix = Fix::name_on_two_cards, .text = located.entry};
    }
    take(*listing);

    const MonitorAddress address = address_of_listed_display(ListedDisplay{*located.display, located.bus});
    Step* step = memory.make<Step>(Step{.facts = GetvcpStep{.run = machine.run_ddcutil(getvcp_arguments(address), vcp_output_limit)}});
    if (step == nullptr) return report;
    GetvcpStep& getvcp = *std::get_if<GetvcpStep>(&step->facts);
    getvcp.value = getvcp.run.failure            ? fail(*getvcp.run.failure)
                   : !getvcp.run.exited_zero() ? fail(FailureKind::CommandFailed)
                                                : parse_vcp_value(getvcp.run.output);
    if (!getvcp.value) {
        step->status = Status::failed;
        step->error = getvcp.value.error();
        step->advice = advise_on_getvcp(machine, *report, located, getvcp, getvcp.value.error());
        take(*step);
        return report;
    }
    step->status = Status::ok;
    take(*step);
    report->answer = *getvcp.value;
    // ddcutil reads a set value back, unless told not to: one the monitor
    // does not take then answers -1.
    const DdcutilVersion* version = version_number(machine.ddcutil());
    if (version != nullptr && verifies_setvcp(*version) && !machine.config().noverify) {
        report->set_advice = {.fix = Fix::set_verifies, .number = maximum_of_answer(getvcp.run.output)};
    }
    return report;
}
