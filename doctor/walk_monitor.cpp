/*
 * Walks one connector through the same road as brightness get, records every step, and picks
 * advice for the one that failed. walk_monitor hands a DoctorRoad to get_monitor_percent, which
 * calls back for the cache, the ddcutil runs and the judgements; the road answers and notes each
 * outcome in the report. Steps are kept by pointer, so they can still be changed after they are in
 * the report, and the detect step is one object shared by all reports. Once the road has ended,
 * the failed step is looked up and the advise_on functions search for a cause, earlier checks
 * taking precedence over later ones.
 */
#include <algorithm>
#include <array>

#include "brightness/request_steps.hpp"
#include "common/clock.hpp"
#include "common/decimal.hpp"
#include "doctor/gather.hpp"

namespace {

using Verdict = ListingStep::Verdict;

bool mentions(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

// A run that ended otherwise than by exiting: given up on at the time
// limit, over a stream's limit, or not started. The fixes in that order.
Fix run_failure_fix(FailureKind failure, std::array<Fix, 4> fixes) {
    // Callers must pass the fixes as time limit, stdout limit, stderr limit, anything else: the
    // position alone decides.
    switch (failure) {
        case FailureKind::TimedOut: return fixes[0];
        case FailureKind::StdoutStreamTooLong: return fixes[1];
        case FailureKind::StderrStreamTooLong: return fixes[2];
        default: return fixes[3];
    }
}

// brightness's road for a monitor as the doctor takes it: each step does
// what brightness's does, except that ddcutil runs with a time limit (a
// detect once for every connector) and nothing is written, and each one's
// outcome is recorded. The detect step is the machine's, shared by every
// connector: the first walk records it, the others take it as it is.
class DoctorRoad {
public:
    DoctorRoad(Machine& machine, ConnectorReport& report) : machine_(machine), memory_(machine.memory), report_(report) {}

    Result<DetectCacheState> inspect_cache() {
        // Must come before the other calls on the road: it settles whether this walk records the
        // shared step, and it sets detect_, which they dereference.
        recording_ = machine_.detect_step == nullptr;
        if (recording_) machine_.detect_step = memory_.make<Step>(Step{.facts = DetectStep{}, .status = Status::ok});
        detect_ = machine_.detect_step;
        if (detect_ == nullptr) return fail(FailureKind::OutOfMemory);
        report_.steps.append(memory_, detect_);
        Result<DetectCacheState> cache = memory_.watch(inspect_detect_cache(machine_.cache_path));
        // A later walk still inspects the cache itself, as it needs the state to go on, but it
        // leaves the recorded facts alone and just notes where it failed.
        if (!recording_) return keep_failure(std::move(cache), detect_);
        DetectStep& facts = *std::get_if<DetectStep>(&detect_->facts);
        // Not followed, so a symbolic link at the cache's path is described as the link it is.
        facts.cache = inspect_file(memory_, machine_.cache_path, false, R_OK);
        if (facts.cache.exists) {
            std::int64_t age = 0;
            const std::int64_t now = realtime_seconds().value_or(0);
            // The builtin returns true when the difference does not fit, and the age is then 0. A
            // file dated ahead of the clock gives a negative age.
            facts.age_s = __builtin_sub_overflow(now, static_cast<std::int64_t>(facts.cache.status.st_mtim.tv_sec), &age) ? 0 : age;
        }
        if (!cache) {
            facts.inspect_failure = cache.error();
            return record_failure(std::move(cache), *detect_, {Fix::remove_unexaminable_cache});
        }
        facts.verdict = cache->verdict;
        return cache;
    }

    Result<std::string_view> read_cache(const DetectCacheState& cache) {
        Result<std::string_view> listing = memory_.watch(read_detect_cache(cache.file, memory_.arena()));
        if (!recording_) return keep_failure(std::move(listing), detect_);
        if (!listing) {
            std::get_if<DetectStep>(&detect_->facts)->read_failure = listing.error();
            const Fix fix = listing.error() == FailureKind::FileTooBig ? Fix::remove_oversized_cache : Fix::remove_unreadable_cache;
            return record_failure(std::move(listing), *detect_, {fix});
        }
        // Kept for the whole machine: take_shared_listing hands out this text.
        machine_.listing = *listing;
        // Another user's file in the sticky /tmp: once it is stale, this
        // user's requests cannot replace it.
        const uid_t owner = cache.status.st_uid;
        const uid_t viewer = machine_.accounts().viewer();
        // Root is left out because the sticky bit does not keep it from replacing the file. It is
        // a warning and no failure, since the listing can still be used now.
        if (owner != viewer && viewer != 0) {
            detect_->status = Status::warning;
            detect_->advice = {.fix = Fix::cache_of_another_user, .number = owner};
        }
        return listing;
    }

    Result<std::string_view> run(std::span<const std::string_view> argv, std::size_t stdout_limit) {
        // Anything but a detect is taken to be the getvcp run. The stdout limit goes to getvcp
        // alone; a detect comes from the machine's own run.
        if (argv.size() > 1 && argv[1] == "detect") {
            ++detect_runs_;
            // A listing step already there means that a listing was searched before this detect,
            // so it is the repeated one and gets a step of its own.
            return listing_ == nullptr ? run_first_detect() : run_second_detect();
        }
        getvcp_ = add(Step{.facts = GetvcpStep{.run = machine_.run_ddcutil(argv, stdout_limit)}, .status = Status::ok});
        if (getvcp_ == nullptr) return fail(FailureKind::OutOfMemory);
        // The failure is noted here but the step's status stays ok; walk_monitor turns it into
        // failed and adds the advice, which needs the listing too.
        return keep_failure(output_of(std::get_if<GetvcpStep>(&getvcp_->facts)->run), getvcp_);
    }

    Result<void> write_cache(std::string_view listing) {
        // The listing to be stored comes from the latest detect, so the repeated one takes
        // precedence when there is one.
        Step* step = again_ != nullptr ? again_ : detect_;
        DetectStep& facts = *std::get_if<DetectStep>(&step->facts);
        if (step == again_ || recording_) facts.write = forecast_cache_write(machine_.cache_path, listing.size());
        // Stands in for the write: a forecast refusal becomes the error that the road sees, and no
        // refusal counts as written. A later walk on the shared step uses the forecast found
        // there.
        const Result<void> written = facts.write.refusal ? Result<void>(fail(*facts.write.refusal)) : Result<void>();
        // For the repeated detect a null step is passed, so a refused write does not claim the
        // place of the failed step.
        if (step == again_ || !recording_) return keep_failure(written, step == detect_ ? detect_ : nullptr);
        if (written) machine_.listing = listing;
        return record_failure(written, *detect_, {Fix::cache_write_refused});
    }

    KernelBusAnswer ask_kernel(std::string_view drm_connector, std::uint32_t bus) {
        return ask_kernel_about_bus(drm_connector, bus);
    }

    void listed(std::string_view listing, bool /*again*/, const std::optional<ListedDisplay>& /*display*/) {
        // Searches the listing again by itself, because the report also needs the verdict, header
        // and block of the connector. A second call adds another step, and listing_ then means the
        // newer one.
        listing_ = add(Step{.facts = locate_in_listing(listing, report_.connector), .status = Status::ok});
    }

    void judged(const ListedDisplay& display, std::optional<KernelBusAnswer> answer, bool trusted, bool may) {
        AddressStep facts{.drm_connector = display.drm_connector, .bus = display.i2c_bus, .kernel = answer,
                          .from_cache = detect_runs_ == 0, .trusted = trusted, .may = may};
        for (const DrmConnector& connector : machine_.connectors()) {
            // The kernel's own bus for the entry is put beside the one ddcutil listed, so the
            // report can show both.
            if (connector.entry == display.drm_connector) facts.kernel_bus = connector.bus;
        }
        address_ = add(Step{.facts = facts, .status = may ? Status::ok : Status::warning});
        if (address_ != nullptr && !may) {
            // An absent answer is not equal to contradicted, so it falls under the untrusted
            // listing.
            address_->advice = {answer == KernelBusAnswer::contradicted ? Fix::listing_contradicted : Fix::listing_untrusted};
        }
    }

    // The step where brightness's road ended with `failure`: where a step of
    // the road failed, else the one whose outcome brightness refused.
    Step* failed_step(FailureKind failure) const {
        // A step noted by keep_failure goes first. The remaining errors are judgements on steps
        // that went well in themselves, so they are traced back by kind; the result is null when
        // that step was not reached.
        if (failed_ != nullptr) return failed_;
        if (failure == FailureKind::ConnectorNotListed) return listing_;
        if (failure == FailureKind::ListingContradicted) return address_ != nullptr ? address_ : listing_;
        return getvcp_;
    }
    Step* getvcp_step() const { return getvcp_; }
    Step* listing_step() const { return listing_; }

private:
    Step* add(const Step& step) {
        Step* kept = memory_.make<Step>(step);
        // A step that could not be stored is not listed either, and the caller gets null.
        if (kept != nullptr) report_.steps.append(memory_, kept);
        return kept;
    }

    static Result<std::string_view> output_of(const DdcutilRun& run) {
        // Checked before the exit status, because a run that was given up on or not started has no
        // exit to judge.
        if (run.failure) return fail(*run.failure);
        if (!run.exited_zero()) return fail(FailureKind::CommandFailed);
        return run.output;
    }

    template <class T>
    Result<T> keep_failure(Result<T> result, Step* step) {
        // The first failure keeps its place; a later one, or a null step, does not replace it.
        if (!result && failed_ == nullptr) failed_ = step;
        return result;
    }

    template <class T>
    Result<T> record_failure(Result<T> result, Step& step, Advice advice) {
        if (result) return result;
        step.status = Status::failed;
        // The error is copied before the result is moved on below. The failed status set here also
        // tells walk_monitor that this step already has its advice.
        step.error = result.error();
        step.advice = advice;
        return keep_failure(std::move(result), &step);
    }

    Result<std::string_view> run_first_detect() {
        const DdcutilRun& run = machine_.detect_run(false);
        // The run is written into the shared step by the first walk alone; later ones use just its
        // outcome.
        if (recording_) {
            DetectStep& facts = *std::get_if<DetectStep>(&detect_->facts);
            facts.ran = true;
            facts.run = run;
        }
        return recording_ ? record_failure(output_of(run), *detect_, advise_on_detect(run)) : keep_failure(output_of(run), detect_);
    }

    Result<std::string_view> run_second_detect() {
        // This step belongs to this connector alone, so its outcome is recorded whether or not the
        // walk records the shared one.
        again_ = add(Step{.facts = DetectStep{.again = true, .ran = true, .run = machine_.detect_run(true)}, .status = Status::ok});
        if (again_ == nullptr) return fail(FailureKind::OutOfMemory);
        const DdcutilRun& run = std::get_if<DetectStep>(&again_->facts)->run;
        return record_failure(output_of(run), *again_, advise_on_detect(run));
    }

    // Why a detect run failed.
    Advice advise_on_detect(const DdcutilRun& run) const {
        if (run.failure) {
            return {run_failure_fix(*run.failure, {Fix::detect_timed_out, Fix::detect_output_too_long,
                                                   Fix::detect_warnings_too_long, Fix::detect_cannot_run})};
        }
        const std::string_view said = first_line(run.errors);
        // Comes before the other messages: without i2c-dev, whatever else ddcutil complains of is
        // not the thing to mend first.
        if (!machine_.i2c_dev_loaded() || mentions(run.errors, "requires module i2c-dev")) return {Fix::load_i2c_dev};
        // Leaving out the first letter matches "Unrecognized" and "unrecognized" alike.
        if (mentions(run.errors, "option parsing failed") || mentions(run.errors, "nrecognized option")) {
            return {.fix = Fix::config_refused, .text = said};
        }
        // The first line of stderr is quoted, or that of stdout when stderr has none.
        return {.fix = Fix::detect_fails, .text = said.empty() ? first_line(run.output) : said};
    }

    Machine& machine_;
    Memory& memory_;
    ConnectorReport& report_;
    bool recording_ = false;
    int detect_runs_ = 0;
    Step* detect_ = nullptr;
    Step* again_ = nullptr;
    Step* listing_ = nullptr;
    Step* address_ = nullptr;
    Step* getvcp_ = nullptr;
    Step* failed_ = nullptr;
};

// The bus of the display's block when this user may not open it, or when
// it is missing for want of i2c-dev (ddcutil may reach a bus it has no
// node for through sysfs otherwise).
const DeviceAccess* closed_bus(Machine& machine, std::optional<std::uint32_t> bus) {
    const DeviceAccess* access = bus ? machine.bus_access(*bus) : nullptr;
    // A node that exists but is refused is returned; a missing one is returned just while i2c-dev
    // is not loaded, since loading it may bring the node.
    if (access == nullptr || access->allowed || (!access->file.exists && machine.i2c_dev_loaded())) return nullptr;
    return access;
}

// Whether a detect run now places the connector elsewhere than the
// cache's listing did: the cache is older than the last change of monitors.
bool cache_is_older(Machine& machine, std::string_view connector, const ListingStep& cached) {
    const DetectStep* detect = machine.detect_facts();
    // When the detect step ran ddcutil, the listing is not from the cache and there is nothing to
    // compare.
    if (detect == nullptr || detect->ran) return false;
    const DdcutilRun& now = machine.detect_run(true);
    // A failed run proves nothing about the cache, so the advice goes on to other causes.
    if (!now.exited_zero()) return false;
    const ListingStep fresh = locate_in_listing(now.output, connector);
    // With bus 4 in the cache and bus 6 now the result is true. A connector that the new listing
    // does not have gives false, as there is no other place to compare.
    return fresh.verdict == Verdict::counts && (fresh.display != cached.display || fresh.bus != cached.bus);
}

Advice advise_on_unlisted(Machine& machine, const ConnectorReport& report, std::string_view listing) {
    // With no connectors from the kernel at all, an unknown name says nothing about the name, so
    // the other causes are tried.
    if (report.drm == nullptr && !machine.connectors().empty()) {
        const NameSuggestion near = suggest_connector(machine.connectors(), report.connector);
        // Without a near name the text is empty; the kind of slip travels in number.
        return {.fix = Fix::no_such_connector, .text = near.connector ? near.connector->name : std::string_view(),
                .number = static_cast<std::uint64_t>(near.slip)};
    }
    if (report.drm != nullptr && report.drm->status == "disconnected") return {Fix::nothing_plugged_in};
    // Without i2c-dev ddcutil reaches no monitor at all.
    bool any_display = false;
    for (ListingCursor cursor(listing); const auto line = cursor.next();) any_display |= line->display.has_value();
    if (!machine.i2c_dev_loaded() && !any_display) return {Fix::load_i2c_dev};
    if (report.drm != nullptr) {
        // The kernel's bus is used here, because the listing has no block for this connector to
        // take one from.
        if (const DeviceAccess* bus = closed_bus(machine, report.drm->bus)) return {.fix = Fix::device_access, .access = bus};
    }
    // An empty listing is left out: it lacks connector lines merely because it lists no display.
    if (!listing.empty() && !lists_any_connector(listing)) return {Fix::no_connector_lines};
    return {Fix::monitor_not_listed};
}

Advice advise_on_listing(Machine& machine, const ConnectorReport& report, const ListingStep& located) {
    // A name the kernel does not have, or an empty port: nothing else helps.
    const bool unknown = report.drm == nullptr && !machine.connectors().empty();
    // Asked before the version and the cache, which could not explain a name or a port without a
    // monitor.
    if (unknown || (report.drm != nullptr && report.drm->status == "disconnected")) return advise_on_unlisted(machine, report, located.listing);
    const DdcutilVersion* version = version_number(machine.ddcutil());
    // The version may be unknown, and then the age of ddcutil is not blamed. Nor is it when the
    // listing does name connectors.
    if (version != nullptr && *version < first_version_listing_connectors && !lists_any_connector(located.listing)) {
        return {Fix::old_ddcutil};
    }
    // Comes before the verdict, since an outdated listing can put the connector in any of the
    // blocks below. It asks for a detect run, so the checks that need none stand above it.
    if (cache_is_older(machine, report.connector, located)) return {Fix::cache_older_than_monitors};
    switch (located.verdict) {
        case Verdict::unusable_block:
            if (located.header.starts_with("Invalid display")) {
                // A bus that this user cannot open is named first; changing the monitor's DDC
                // setting would not open it.
                if (const DeviceAccess* bus = closed_bus(machine, located.bus)) return {.fix = Fix::device_access, .access = bus};
                return {Fix::switch_ddc_on};
            }
            if (located.header.starts_with("DDC_disabled")) {
                return {.fix = Fix::monitor_excluded, .text = monitor_model_id(machine.memory, located.block)};
            }
            return {located.header.starts_with("Phantom display") ? Fix::phantom_display : Fix::busy_display};
        case Verdict::no_header:
        case Verdict::unreadable_header: return {Fix::outside_a_block};
        // Reached when the listing has no block to blame, so the causes outside the listing are
        // gone through.
        default: return advise_on_unlisted(machine, report, located.listing);
    }
}

Advice advise_on_getvcp(Machine& machine, const ConnectorReport& report, const ListingStep& located, const DdcutilRun& run,
                        FailureKind failure) {
    // Goes first, as the output of a run that did not exit by itself may be incomplete.
    if (run.failure) {
        return {run_failure_fix(*run.failure, {Fix::getvcp_timed_out, Fix::getvcp_output_too_long, Fix::getvcp_warnings_too_long,
                                               Fix::getvcp_cannot_run})};
    }
    // From here to the next check the command itself succeeded and its answer was the trouble, so
    // its first line is quoted.
    if (failure == FailureKind::BrightnessNotFound) return {.fix = Fix::no_value_in_answer, .text = first_line(run.output)};
    if (failure != FailureKind::CommandFailed) return {.fix = Fix::value_not_a_number, .text = first_line(run.output)};
    // ddcutil could not do it: the bus, a cache that names another monitor
    // now, or the monitor itself, as ddcutil's own words say.
    if (const DeviceAccess* bus = closed_bus(machine, located.bus)) return {.fix = Fix::device_access, .access = bus};
    if (cache_is_older(machine, report.connector, located)) return {Fix::cache_older_than_monitors};
    // Prefers stdout to stderr, the other way round from a failed detect.
    const std::string_view said = first_line(run.output).empty() ? first_line(run.errors) : first_line(run.output);
    const auto says = [&](std::string_view what) { return mentions(run.output, what) || mentions(run.errors, what); };
    // The order decides when several messages appear: a monitor that is gone goes before an
    // unsupported feature, and that before failed communication. Both streams are searched.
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
    // The number may be padded: from "max value =   100" two blanks remain after the marker and
    // are removed. When nothing but blanks follows, find_first_not_of gives npos, and min keeps
    // the removal within the text.
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    // Stops at the first byte that is no digit. 0 means that no maximum could be read.
    return parse_unsigned_decimal<std::uint32_t>(rest.substr(0, rest.find_first_not_of("0123456789"))).value_or(0);
}

}  // namespace

std::string_view take_shared_listing(Machine& machine) {
    // An existing detect step means that a walk has already tried, with or without success, so it
    // is not tried again.
    if (machine.detect_step == nullptr && machine.ddcutil_step().status != Status::failed) {
        // Takes the steps that the road appends and is then dropped. The detect step itself is in
        // the machine's memory and stays for the walks that follow, which will not record it anew.
        ConnectorReport scratch;
        DoctorRoad road(machine, scratch);
        (void)obtain_listing(road);
    }
    return machine.listing;
}

ConnectorReport* walk_monitor(Machine& machine, std::string_view connector) {
    Memory& memory = machine.memory;
    auto* report = memory.make<ConnectorReport>();
    if (report == nullptr) return nullptr;
    report->connector = memory.copy(connector);
    report->drm = find_drm_connector(machine.connectors(), connector);
    const auto not_reached = [&](std::initializer_list<StepName> names) {
        for (const StepName name : names) {
            // Placeholders keep the steps that were not reached visible, in the order of the road.
            if (const Step* step = memory.make<Step>(Step{.facts = NotReached{name}})) report->steps.append(memory, step);
        }
        return report;
    };
    const Step& ddcutil = machine.ddcutil_step();
    report->steps.append(memory, &ddcutil);
    if (ddcutil.status == Status::failed) {
        report->failed = &ddcutil;
        // Without a working ddcutil the road is not entered, so no detect step is made.
        return not_reached({StepName::detect, StepName::listing, StepName::getvcp});
    }

    DoctorRoad road(machine, *report);
    const Result<std::uint8_t> value = get_monitor_percent(connector, road);
    // Stored whether it is a percentage or an error, so the step shows what was made of ddcutil's
    // answer.
    if (Step* getvcp = road.getvcp_step()) std::get_if<GetvcpStep>(&getvcp->facts)->value = value;
    Step* listing = road.listing_step();
    const ListingStep* located = listing != nullptr ? std::get_if<ListingStep>(&listing->facts) : nullptr;
    // Two cards with a connector of this name: the listing decides which.
    if (located != nullptr && located->verdict == Verdict::counts && report->drm != nullptr && report->drm->name_shared) {
        // Set before the outcome is looked at, so the warning stands on a road that succeeds as
        // well.
        listing->status = Status::warning;
        listing->advice = {.fix = Fix::name_on_two_cards, .text = located->entry};
    }
    if (value) {
        report->answer = *value;
        // ddcutil reads a set value back, unless told not to: one the
        // monitor does not take then answers -1.
        const DdcutilVersion* version = version_number(machine.ddcutil());
        if (version != nullptr && verifies_setvcp(*version) && !machine.config().noverify) {
            // Dereferenced without a check: this relies on the road giving a value only after its
            // getvcp step was stored.
            const auto* getvcp = std::get_if<GetvcpStep>(&road.getvcp_step()->facts);
            report->set_advice = {.fix = Fix::set_verifies, .number = maximum_of_answer(getvcp->run.output)};
        }
        return report;
    }
    Step* failed = road.failed_step(value.error());
    // Some failures have no step to show, such as a step for which there was no memory; the report
    // then names none.
    if (failed == nullptr) return report;
    report->failed = failed;
    // The same holds for a repeated detect: record_failure has already given it its error and
    // advice, which must not be overwritten.
    if (failed->status == Status::failed) return report;  // the shared detect step, as its first walk recorded it
    failed->status = Status::failed;
    failed->error = value.error();
    if (const auto* listed = std::get_if<ListingStep>(&failed->facts)) {
        // The advice is sought after the road has ended, because it may ask ddcutil again and
        // compares with what the steps recorded.
        failed->advice = advise_on_listing(machine, *report, *listed);
    } else if (std::holds_alternative<AddressStep>(failed->facts)) {
        failed->advice = {Fix::kernel_disagrees_with_ddcutil};
    } else if (const auto* getvcp = std::get_if<GetvcpStep>(&failed->facts)) {
        // Without a listing step an empty one is passed, which has no bus, so the device's access
        // rights are not blamed.
        failed->advice = advise_on_getvcp(machine, *report, located != nullptr ? *located : ListingStep{}, getvcp->run, value.error());
    }
    // Added after the failed step, so the report still ends with getvcp when the road stopped
    // before it.
    if (road.getvcp_step() == nullptr) not_reached({StepName::getvcp});
    return report;
}
