// The facts of a doctor's run that every connector shares, each gathered
// once when first needed: the accounts, the DRM connectors, the ddcutil a
// request would start, ddcutil's configuration, and the listing a request
// would get (the cache's, or a detect run's) with the step that got it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "brightness/display_lookup.hpp"
#include "common/arena.hpp"
#include "common/failure.hpp"
#include "doctor/accounts.hpp"
#include "doctor/cache_write.hpp"
#include "doctor/ddcutil_config.hpp"
#include "doctor/ddcutil_probe.hpp"
#include "doctor/drm_connectors.hpp"
#include "doctor/report.hpp"

// A step's outcome for every connector that takes it: the step itself
// (the same for all), and where it ends the road, why and what to do.
struct SharedStep {
    Step* step = nullptr;
    std::optional<FailureKind> failure;
    std::string_view hint;
};

// A detect run of the doctor's own: the listing it gave, when it gave one.
struct DetectRun {
    Result<CommandResult> run = fail(FailureKind::Unexpected);
    std::uint64_t nanoseconds = 0;
    std::optional<std::string_view> listing;  // exit 0: the listing
};

class Machine {
public:
    explicit Machine(Arena& run_arena, const char* cache = detect_cache_path) : arena(run_arena), cache_path(cache) {}

    Arena& arena;
    const char* cache_path;

    Result<const Accounts*> accounts();
    Result<const ArenaList<DrmConnector>*> connectors();
    Result<const DdcutilConfig*> ddcutil_config();
    // The ddcutil step: which program a request starts, and its version.
    Result<const SharedStep*> ddcutil_step();
    const DdcutilProbe& ddcutil() const { return *probe_; }  // after ddcutil_step
    // The detect step: the listing a request gets now, without writing.
    Result<const SharedStep*> detect_step();
    std::string_view listing() const { return listing_; }  // after a detect step that did not fail
    bool listing_from_cache() const { return listing_from_cache_; }
    // When the listing came from the cache: a detect run now, as the
    // cache's owner would see it after removing it (run once, on demand).
    Result<const DetectRun*> detect_now();

private:
    // "cache PATH: type, owner's, size, age", and its facts.
    Result<std::string_view> describe_cache(Step& step);
    Result<void> run_detect_for_step(SharedStep& shared);

    std::optional<Accounts> accounts_;
    const ArenaList<DrmConnector>* connectors_ = nullptr;
    const DdcutilConfig* config_ = nullptr;
    std::optional<DdcutilProbe> probe_;
    std::optional<SharedStep> ddcutil_step_;
    std::optional<SharedStep> detect_step_;
    std::string_view listing_;
    bool listing_from_cache_ = false;
    std::optional<DetectRun> detect_now_;
};

// A run of ddcutil for a report: its arguments, exit, time and the first
// lines of its standard error, as lines for people and facts for --json.
Result<void> describe_run(Arena& arena, Step& step, std::string_view what, const Result<CommandResult>& run,
                          std::uint64_t nanoseconds);

// The hints that name a fix, shared by the walks and the machine checks.
// Each gives none when it has nothing to say.
Result<std::optional<std::string_view>> bus_access_fix(Machine& machine, std::uint32_t bus);
Result<std::optional<std::string_view>> backlight_write_fix(Machine& machine, const char* brightness_path);
// "rm -f PATH", with sudo where the entry is another user's.
Result<std::string_view> removal_command(Machine& machine, bool directory);
