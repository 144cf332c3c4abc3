/*
 * Works out what brightness would meet on this machine when it calls ddcutil, and puts it into
 * steps for the report: lines for people, facts under fixed keys, and for a failure a hint on how
 * to mend it. Machine computes each answer on first request and keeps it, so ddcutil's probe and
 * its detect run are not repeated by later callers. detect_step looks at the cache first and runs
 * ddcutil detect only when the cache is not fresh; either way a usable listing ends up in
 * listing_. The functions ending in _fix turn a failure or a missing permission into advice.
 */
#include "doctor/machine.hpp"

#include <unistd.h>

#include <array>
#include <cstdint>

#include "brightness/ddcutil.hpp"
#include "common/clock.hpp"
#include "common/decimal.hpp"
#include "common/path_buffer.hpp"
#include "common/text.hpp"
#include "doctor/file_facts.hpp"
#include "doctor/text_builder.hpp"

namespace {

// How much of a path or an error line is shown, so that a long PATH or a talkative ddcutil cannot
// flood the report.
constexpr std::size_t shown_limit = 200;
constexpr std::size_t shown_error_lines = 2;

// Where the search met a ddcutil it may not run, for the hint.
Result<std::string_view> denied_candidates(Arena& arena) {
    TextBuilder text(arena);
    std::string_view rest = program_search_path();
    PathBuffer<4095> candidate;
    while (!rest.empty()) {
        const std::string_view directory = take_until(rest, ':');
        // An empty PATH entry is passed over, and so is a directory whose candidate path does not
        // fit the buffer.
        if (directory.empty() || !candidate.assign({directory, "/ddcutil"})) continue;
        if (path_exists(candidate.c_str()) && ::access(candidate.c_str(), X_OK) != 0) {
            text.add(text.empty() ? "" : ", ").add_clipped(candidate.view(), shown_limit);
        }
    }
    return text.finish();
}

// The hint for a ddcutil that did not start. Not found and not permitted get advice of their own;
// any other failure is just named.
Result<std::string_view> ddcutil_start_fix(Arena& arena, FailureKind failure) {
    TextBuilder text(arena);
    switch (failure) {
        case FailureKind::FileNotFound:
            text.add("ddcutil is not on PATH (").add_clipped(program_search_path(), shown_limit).add("): ");
            // Tells a ddcutil that is installed but outside PATH from one that is not installed,
            // since the two need different advice.
            if (path_exists("/usr/bin/ddcutil")) {
                text.add("it is in /usr/bin: put /usr/bin on PATH");
            } else {
                text.add("install it (Debian, Ubuntu: sudo apt install ddcutil)");
            }
            break;
        case FailureKind::AccessDenied:
            text.add("a ddcutil on PATH may not be run (").add_result(denied_candidates(arena));
            text.add("): make it executable (chmod +x) or put the right one first on PATH");
            break;
        default: text.add("ddcutil cannot be started: ").add(failure_name(failure)); break;
    }
    return text.finish();
}

// Facts of a run shared by the detect and getvcp steps.
Result<void> add_termination_facts(Arena& arena, Facts& facts, const Termination& termination) {
    if (termination.kind == Termination::Kind::exited) {
        TRY(facts.add_integer(arena, "exit_status", termination.code));
        return facts.add_null(arena, "signal");
    }
    TRY(facts.add_null(arena, "exit_status"));
    return facts.add_integer(arena, "signal", termination.code);
}

}  // namespace

// Adds one line and a fixed set of facts for a finished or failed run. The same keys appear
// whatever happened, with null for what does not apply: a run that could not be carried out has a
// run_error and no exit status or signal, and one that ended has one of those two and a null
// run_error.
Result<void> describe_run(Arena& arena, Step& step, std::string_view what, const Result<CommandResult>& run,
                          std::uint64_t nanoseconds) {
    TextBuilder line(arena);
    line.add(what).add(": ");
    // Whole milliseconds, rounded down: 1,999,999 ns is reported as 1.
    TRY(step.facts.add_integer(arena, "milliseconds", static_cast<std::int64_t>(nanoseconds / 1'000'000)));
    if (!run) {
        line.add(failure_name(run.error()));
        TRY(step.facts.add_null(arena, "exit_status"));
        TRY(step.facts.add_null(arena, "signal"));
        TRY(step.facts.add_text(arena, "run_error", failure_name(run.error())));
    } else {
        const Termination& termination = run->termination;
        if (termination.kind == Termination::Kind::exited) {
            line.add("exit ").add_number(termination.code);
        } else {
            line.add("ended by signal ").add_number(termination.code);
        }
        TRY(add_termination_facts(arena, step.facts, termination));
        TRY(step.facts.add_null(arena, "run_error"));
    }
    line.add(" in ").add_seconds(nanoseconds);
    if (run) line.add(", ").add_number(static_cast<std::int64_t>(run->stdout_bytes.size())).add(" bytes");
    TRY(step.lines.append(arena, line.finish()));
    // The first lines of standard error: ddcutil says there what went wrong.
    auto* errors = new (TRY(arena.allocate_array<ArenaList<std::string_view>>(1))) ArenaList<std::string_view>();
    if (run) {
        std::string_view rest = run->stderr_bytes;
        // Blank lines are skipped without counting, so the limit applies to lines that say
        // something. Standard error of "\nfirst\n\nsecond\nthird" shows "first" and "second".
        while (!rest.empty() && errors->size() < shown_error_lines) {
            const std::string_view text = trim(take_until(rest, '\n'), blanks_and_line_ends);
            if (text.empty()) continue;
            const std::string_view kept = TRY(copy_clipped(arena, text, shown_limit));
            TRY(errors->append(arena, kept));
            TextBuilder shown(arena);
            TRY(step.lines.append(arena, shown.add("stderr: ").add(kept).finish()));
        }
    }
    // Added even when the list is empty, so that the key is there for a run without error output
    // too.
    return step.facts.add_texts(arena, "stderr", errors);
}

// Loaded on the first call and kept in the Machine; the pointer returned refers to that member,
// not to a copy.
Result<const Accounts*> Machine::accounts() {
    if (!accounts_) {
        accounts_.emplace();
        TRY(accounts_->load(arena));
    }
    return &*accounts_;
}

// A null pointer means not listed yet. When listing fails the pointer stays null, so the error
// goes to the caller and the next call tries again.
Result<const ArenaList<DrmConnector>*> Machine::connectors() {
    if (connectors_ == nullptr) connectors_ = TRY(list_drm_connectors(arena));
    return connectors_;
}

Result<const DdcutilConfig*> Machine::ddcutil_config() {
    if (config_ == nullptr) config_ = TRY(read_ddcutil_config(arena));
    return config_;
}

// Probes ddcutil once and describes the outcome as a step. A ddcutil that does not start is a
// failed step with a hint, not an error of this function; errors are left for the doctor's own
// trouble, such as an arena that is full.
Result<const SharedStep*> Machine::ddcutil_step() {
    if (ddcutil_step_) return &*ddcutil_step_;
    probe_ = TRY(probe_ddcutil(arena));
    SharedStep shared;
    shared.step = new (TRY(arena.allocate_array<Step>(1))) Step();
    Step& step = *shared.step;
    step.name = "ddcutil";
    const DdcutilProbe& probe = *probe_;
    TRY(step.facts.add_boolean(arena, "started", probe.started));
    // Nothing more can be learned without a start, so the remaining facts are null, and the step
    // is stored before returning so that later callers get the same answer.
    if (!probe.started) {
        step.status = Status::failed;
        shared.failure = probe.start_failure;
        shared.hint = TRY(ddcutil_start_fix(arena, probe.start_failure));
        TextBuilder line(arena);
        TRY(step.lines.append(arena, line.add("cannot be started: ").add(failure_name(probe.start_failure)).finish()));
        TRY(step.facts.add_null(arena, "path"));
        TRY(step.facts.add_null(arena, "version"));
        TRY(step.facts.add_null(arena, "lists_connectors"));
        ddcutil_step_ = shared;
        return &*ddcutil_step_;
    }
    TextBuilder line(arena);
    line.add_clipped(probe.path, shown_limit);
    TRY(step.facts.add_text_result(arena, "path", copy_clipped(arena, probe.path, shown_limit)));
    if (probe.version) {
        const std::string_view version = TRY(copy_clipped(arena, probe.version->text, 40));
        line.add(" ").add(version);
        TRY(step.facts.add_text(arena, "version", version));
        line.add(probe.lists_connectors() ? ": lists DRM connectors" : ": lists no DRM connectors (they come with 1.3)");
        // A version that lists no connectors is a warning and not a failure, because ddcutil
        // itself does run.
        step.status = probe.lists_connectors() ? Status::ok : Status::warning;
        TRY(step.facts.add_boolean(arena, "lists_connectors", probe.lists_connectors()));
    } else {
        // It starts, which is all a request needs of it here; the detect
        // run below shows what it then does.
        step.status = Status::warning;
        line.add(": --version gives no version");
        if (probe.termination.kind == Termination::Kind::exited) {
            line.add(" (exit ").add_number(probe.termination.code).add(")");
        } else {
            line.add(" (signal ").add_number(probe.termination.code).add(")");
        }
        if (!probe.first_error_line.empty()) line.add(": ").add_clipped(probe.first_error_line, shown_limit);
        TRY(step.facts.add_null(arena, "version"));
        TRY(step.facts.add_null(arena, "lists_connectors"));
    }
    // The line is built up through both branches above and added once, so the step has a single
    // line for path, version and verdict.
    TRY(step.lines.append(arena, line.finish()));
    ddcutil_step_ = shared;
    return &*ddcutil_step_;
}

namespace {

// An age for people: seconds, minutes, hours or days.
TextBuilder& add_age(TextBuilder& text, std::int64_t seconds) {
    // Each unit begins at two of its own, which keeps the number from ever being 1 for the larger
    // units, and the division rounds down: 119 gives "119 s", 120 gives "2 min", 7200 gives "2 h"
    // and 172800 gives "2 days".
    if (seconds < 120) return text.add_number(seconds).add(" s");
    if (seconds < 2 * 3600) return text.add_number(seconds / 60).add(" min");
    if (seconds < 2 * 86400) return text.add_number(seconds / 3600).add(" h");
    return text.add_number(seconds / 86400).add(" days");
}

std::string_view verdict_name(DetectCacheState::Verdict verdict) {
    // There is no default case, so a compiler can warn about a verdict that is added without a
    // name; the return below serves values outside the enumeration.
    switch (verdict) {
        case DetectCacheState::Verdict::cannot_open: return "cannot-open";
        case DetectCacheState::Verdict::not_regular: return "not-regular";
        case DetectCacheState::Verdict::stale: return "stale";
        case DetectCacheState::Verdict::fresh: return "fresh";
    }
    return "cannot-open";
}

// "root:i2c 0660" with "+ACL" where an access list adds to the mode.
Result<std::string_view> describe_owner_and_mode(Arena& arena, const Accounts& accounts, const FileFacts& facts) {
    TextBuilder text(arena);
    text.add_result(describe_user(arena, accounts, facts.status.st_uid)).add(':');
    // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky:
    // 0100660 is shown as 0660.
    text.add_result(describe_group(arena, accounts, facts.status.st_gid)).add(' ').add_mode(facts.status.st_mode & 07777);
    if (facts.has_acl) {
        text.add(" +ACL");
        // The names can be missing although there is an ACL: it may name groups only, or have been
        // too large for read_acl to take in.
        if (facts.acl_users != nullptr && !facts.acl_users->empty()) {
            text.add(" for");
            for (const uid_t user : *facts.acl_users) text.add(' ').add_result(describe_user(arena, accounts, user));
        }
    }
    return text.finish();
}

// What a member of `group` needs to do for access: join it, or log in again.
void add_join_group(TextBuilder& text, const Accounts& accounts, std::string_view group) {
    // A process gets its groups at login, so being listed in the group file does not help a
    // session begun before that. Such a user is told to log in again, and not to join a second
    // time.
    const auto me = accounts.user_name(accounts.uid());
    if (me && accounts.lists_member(group, *me)) {
        text.add("/etc/group has you in ").add(group).add(" but this session does not: log in again");
    } else {
        text.add("join the group ").add(group).add(" (sudo usermod -aG ").add(group).add(" $USER), then log in again");
    }
}

// Turns the forecast's reason for a refused cache write into advice. The size is that of the
// listing which would have been written, quoted where space or a file-size limit is too small for
// it.
Result<std::string_view> write_refusal_fix(Machine& machine, const CacheWriteForecast& forecast, std::size_t size) {
    using Reason = CacheWriteForecast::Reason;
    Arena& arena = machine.arena;
    TextBuilder text(arena);
    switch (forecast.reason) {
        case Reason::another_users_entry: {
            const Accounts& accounts = *TRY(machine.accounts());
            text.add("the cache is ").add_result(describe_user(arena, accounts, forecast.owner));
            text.add("'s and /tmp is sticky, so brightness cannot replace it: remove it: ");
            struct stat entry {};
            // Looked up now because the forecast's reason does not tell a directory from a file,
            // and the command differs: rm -r for the one, rm -f for the other. An entry that
            // cannot be examined is taken for a file.
            const bool directory = ::lstat(machine.cache_path, &entry) == 0 && S_ISDIR(entry.st_mode);
            text.add_result(removal_command(machine, directory)).add(" (or its owner's next monitor request replaces it)");
            break;
        }
        case Reason::directory_at_name:
            text.add("a directory stands at the cache's name: remove it: ").add_result(removal_command(machine, true));
            break;
        case Reason::directory_not_writable:
            text.add("brightness may not create files in the cache's directory: it is not writable for you");
            break;
        case Reason::no_inodes: text.add("/tmp is full (no file can be created there): free space in /tmp"); break;
        case Reason::no_space:
            text.add("/tmp is full (").add_number(static_cast<std::int64_t>(forecast.available_bytes));
            text.add(" bytes free, the listing needs ").add_number(static_cast<std::int64_t>(size)).add("): free space in /tmp");
            break;
        case Reason::file_size_limit:
            text.add("the file-size limit (ulimit -f, ").add_number(static_cast<std::int64_t>(forecast.limit_bytes));
            text.add(" bytes) is below the listing's ").add_number(static_cast<std::int64_t>(size)).add(" bytes: raise it");
            break;
        // Reads the refusal without checking it, so the caller must pass only a forecast that has
        // one, as run_detect_for_step does.
        case Reason::none: text.add("the cache cannot be written: ").add(failure_name(*forecast.refusal)); break;
    }
    return text.finish();
}

bool mentions(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

// Explains a detect run that ended without success, trying the most specific cause first: i2c-dev
// not loaded, then a refused configuration file, and last the plain exit status or signal with
// ddcutil's first error line.
Result<std::string_view> detect_failure_fix(Machine& machine, const CommandResult& run) {
    Arena& arena = machine.arena;
    TextBuilder text(arena);
    const std::string_view said = first_line(run.stderr_bytes);
    // Either sign is enough: the system's own state, or ddcutil's complaint on standard error.
    if (!is_i2c_dev_loaded() || mentions(run.stderr_bytes, "requires module i2c-dev")) {
        text.add("i2c-dev is not loaded, so there is no /dev/i2c-*: sudo modprobe i2c-dev ");
        text.add("(brightness-i2c.conf in modules-load.d loads it at every boot)");
        return text.finish();
    }
    const DdcutilConfig& config = *TRY(machine.ddcutil_config());
    // The first letter is left out on purpose of the match, so that both "Unrecognized option" and
    // "unrecognized option" are found.
    if (mentions(run.stderr_bytes, "option parsing failed") || mentions(run.stderr_bytes, "nrecognized option")) {
        text.add("ddcutil refuses its configuration file ").add_clipped(config.path, 200).add(" (\"").add_clipped(said, 120);
        text.add("\")");
        const DdcutilProbe& probe = machine.ddcutil();
        // The advice about --ignore-mmid needs the configuration to hold ignored models and the
        // version to be below 2 or unknown. With version 1.4 it is given; with 2.1 the general
        // advice is given instead.
        if (!config.ignored_models.empty() && (!probe.version || !probe.version->number || probe.version->number->major < 2)) {
            text.add(": ddcutil before 2.0 knows no --ignore-mmid; remove it (ddcutil 1 does not need it)");
        } else {
            text.add(": remove the option it names");
        }
        return text.finish();
    }
    text.add("ddcutil detect fails");
    if (run.termination.kind == Termination::Kind::exited) {
        text.add(" (exit ").add_number(run.termination.code).add(")");
    } else {
        text.add(" (signal ").add_number(run.termination.code).add(")");
    }
    if (!said.empty()) text.add(": ").add_clipped(said, 200);
    text.add("; ddcutil environment says more");
    return text.finish();
}

}  // namespace

Result<std::string_view> removal_command(Machine& machine, bool directory) {
    struct stat entry {};
    // In a sticky directory such as /tmp an ordinary user cannot remove another's entry, hence
    // sudo. It is left out for root, for one's own entry and when the entry cannot be examined.
    const bool others = ::lstat(machine.cache_path, &entry) == 0 && entry.st_uid != ::geteuid() && ::geteuid() != 0;
    TextBuilder text(machine.arena);
    return text.add(others ? "sudo " : "").add(directory ? "rm -r " : "rm -f ").add(machine.cache_path).finish();
}

// Adds the cache's facts to the step but returns its line instead of appending it, because
// detect_step continues that line with the verdict. The four facts besides the path are null when
// nothing could be examined.
Result<std::string_view> Machine::describe_cache(Step& step) {
    const Accounts& accounts = *TRY(this->accounts());
    // The link itself is examined, not its target, so a link at the cache's name is reported as a
    // symbolic link with its own owner and size.
    const FileFacts facts = TRY(inspect_file(arena, cache_path, false, R_OK));
    TextBuilder line(arena);
    line.add("cache ").add(cache_path).add(": ");
    TRY(step.facts.add_text(arena, "cache_path", cache_path));
    if (!facts.exists) {
        line.add(facts.missing == FailureKind::FileNotFound ? "none" : failure_name(facts.missing));
        TRY(step.facts.add_null(arena, "cache_type"));
        TRY(step.facts.add_null(arena, "cache_owner"));
        TRY(step.facts.add_null(arena, "cache_bytes"));
        TRY(step.facts.add_null(arena, "cache_age_seconds"));
    } else {
        const std::string_view type = file_type_name(facts.status.st_mode);
        const std::string_view owner = TRY(describe_user(arena, accounts, facts.status.st_uid));
        line.add(type).add(", ").add(owner).add("'s, ").add_number(facts.status.st_size).add(" bytes, ");
        const std::int64_t now = realtime_seconds().value_or(0);
        std::int64_t age = 0;
        // A modification time can be any value the file system holds, so the subtraction is
        // checked; one that overflows counts as age 0.
        if (__builtin_sub_overflow(now, static_cast<std::int64_t>(facts.status.st_mtim.tv_sec), &age)) age = 0;
        if (age >= 0) {
            add_age(line, age).add(" old");
        } else {
            // A file dated in the future has a negative age: -300 is shown as "dated 5 min ahead".
            // INT64_MIN has no positive counterpart, so it is replaced by the largest value
            // instead of being negated.
            add_age(line.add("dated "), age == INT64_MIN ? INT64_MAX : -age).add(" ahead");
        }
        TRY(step.facts.add_text(arena, "cache_type", type));
        TRY(step.facts.add_text(arena, "cache_owner", owner));
        TRY(step.facts.add_integer(arena, "cache_bytes", facts.status.st_size));
        TRY(step.facts.add_integer(arena, "cache_age_seconds", age));
    }
    return line.finish();
}

// Runs ddcutil detect for a step whose cache is not fresh, and judges three things in order:
// whether the command could be run and its output taken, whether it succeeded, and whether
// brightness could store the listing. The first that fails sets the step's status, failure and
// hint.
Result<void> Machine::run_detect_for_step(SharedStep& shared) {
    Step& step = *shared.step;
    const std::uint64_t start = monotonic_nanoseconds().value_or(0);
    const Result<CommandResult> run = run_ddcutil_command(arena, detect_arguments, detect_output_limit);
    // If the clock cannot be read at the end, the start is used again and the duration comes out
    // as 0.
    const std::uint64_t nanoseconds = monotonic_nanoseconds().value_or(start) - start;
    TRY(describe_run(arena, step, "ddcutil detect", run, nanoseconds));
    TRY(step.facts.add_boolean(arena, "detect_run", true));
    const auto failed = [&](FailureKind failure, std::string_view hint) -> Result<void> {
        step.status = Status::failed;
        shared.failure = failure;
        shared.hint = hint;
        TRY(step.facts.add_null(arena, "brightness_writes_cache"));
        return {};
    };
    // No result means that the command could not start or its output passed a limit; a command
    // that ran and ended badly does have a result and is handled after this.
    if (!run) {
        TextBuilder hint(arena);
        if (run.error() == FailureKind::StdoutStreamTooLong) {
            hint.add("ddcutil detect printed more than 64 KiB, more than brightness takes");
        } else if (run.error() == FailureKind::StderrStreamTooLong) {
            hint.add("ddcutil detect printed more than 64 KiB of warnings");
        } else {
            hint.add("ddcutil detect cannot run: ").add(failure_name(run.error()));
        }
        return failed(run.error(), TRY(hint.finish()));
    }
    const Result<std::string_view> listing = output_of_successful_run(*run);
    if (!listing) return failed(listing.error(), TRY(detect_failure_fix(*this, *run)));
    // The listing's real size goes into the forecast, because free space and the file-size limit
    // have to be measured against it.
    const CacheWriteForecast forecast = forecast_cache_write(cache_path, listing->size());
    if (forecast.refusal) {
        TextBuilder line(arena);
        TRY(step.lines.append(arena, line.add("brightness could not write it to the cache: ").add(failure_name(*forecast.refusal)).finish()));
        const std::string_view fix = TRY(write_refusal_fix(*this, forecast, listing->size()));
        TRY(failed(*forecast.refusal, fix));
        return step.facts.add_boolean(arena, "brightness_writes_cache", false);
    }
    step.status = Status::ok;
    TRY(step.lines.append(arena, std::string_view("brightness would write this listing to the cache")));
    // Reached only when the run and the forecast both pass; the returns above leave listing_ as it
    // was.
    listing_ = *listing;
    listing_from_cache_ = false;
    return step.facts.add_boolean(arena, "brightness_writes_cache", true);
}

// Follows a monitor request up to its listing: a fresh cache is read, and any other state leads to
// a detect run. The finished step is kept whether it succeeded or failed, so a failure is not
// tried again by later callers.
Result<const SharedStep*> Machine::detect_step() {
    if (detect_step_) return &*detect_step_;
    SharedStep shared;
    shared.step = new (TRY(arena.allocate_array<Step>(1))) Step();
    Step& step = *shared.step;
    step.name = "detect";
    // Taken before the verdict because every branch below needs this line, either alone or as the
    // beginning of a longer one.
    const std::string_view cache_line = TRY(describe_cache(step));
    Result<DetectCacheState> cache = inspect_detect_cache(cache_path);
    if (!cache) {
        TRY(step.lines.append(arena, cache_line));
        step.status = Status::failed;
        shared.failure = cache.error();
        TextBuilder hint(arena);
        shared.hint = TRY(hint.add("the cache cannot be examined (").add(failure_name(cache.error())).add("): remove it: ")
                              .add_result(removal_command(*this, false)).finish());
        detect_step_ = shared;
        return &*detect_step_;
    }
    using Verdict = DetectCacheState::Verdict;
    TRY(step.facts.add_text(arena, "cache_verdict", verdict_name(cache->verdict)));
    TRY(step.facts.add_boolean(arena, "cache_used", cache->verdict == Verdict::fresh));
    // A fresh cache that cannot be read fails the step; there is no detect run to fall back on,
    // and the hint is to remove the file.
    if (cache->verdict == Verdict::fresh) {
        const Result<std::string_view> listing = read_detect_cache(cache->file, arena);
        TRY(step.facts.add_boolean(arena, "detect_run", false));
        if (!listing) {
            TextBuilder line(arena);
            TRY(step.lines.append(arena, line.add(cache_line).add(": fresh, but cannot be read").finish()));
            step.status = Status::failed;
            shared.failure = listing.error();
            TextBuilder hint(arena);
            hint.add(listing.error() == FailureKind::FileTooBig ? "the cache passes 64 KiB, larger than any listing brightness keeps"
                                                   : "the cache cannot be read");
            shared.hint = TRY(hint.add(": remove it: ").add_result(removal_command(*this, false)).finish());
        } else {
            step.status = Status::ok;
            TextBuilder line(arena);
            TRY(step.lines.append(arena, line.add(cache_line).add(": fresh, brightness reads it").finish()));
            listing_ = *listing;
            listing_from_cache_ = true;
        }
    } else {
        TextBuilder line(arena);
        line.add(cache_line).add(": ");
        switch (cache->verdict) {
            case Verdict::cannot_open:
                // A cache that does not exist gets no extra words, since the line from
                // describe_cache already says "none".
                if (cache->open_failure == FailureKind::SymLinkLoop) {
                    line.add("a link, never followed: ");
                } else if (cache->open_failure != FailureKind::FileNotFound) {
                    line.add("cannot be opened (").add(failure_name(cache->open_failure)).add("): ");
                }
                break;
            case Verdict::not_regular: line.add("not a regular file, never read: "); break;
            // Only stale can arrive here, because fresh was dealt with above.
            default: line.add("stale (over an hour old): "); break;
        }
        line.add("brightness would run ddcutil detect (run here, nothing written)");
        TRY(step.lines.append(arena, line.finish()));
        TRY(run_detect_for_step(shared));
    }
    detect_step_ = shared;
    return &*detect_step_;
}

// Runs ddcutil detect whatever the cache holds, once per Machine. A failed run is kept in the
// result like any other, and the listing is filled in only when the run succeeded; neither the
// steps nor listing_ are touched.
Result<const DetectRun*> Machine::detect_now() {
    if (detect_now_) return &*detect_now_;
    DetectRun now;
    const std::uint64_t start = monotonic_nanoseconds().value_or(0);
    now.run = run_ddcutil_command(arena, detect_arguments, detect_output_limit);
    now.nanoseconds = monotonic_nanoseconds().value_or(start) - start;
    if (now.run) {
        const Result<std::string_view> listing = output_of_successful_run(*now.run);
        if (listing) now.listing = *listing;
    }
    detect_now_ = std::move(now);
    return &*detect_now_;
}

// Gives the advice for opening a bus, or no value when this process can already read and write it.
// A missing device is explained by the state of i2c-dev; an existing one by its access list first,
// then by its group.
Result<std::optional<std::string_view>> bus_access_fix(Machine& machine, std::uint32_t bus) {
    Arena& arena = machine.arena;
    // Room to spare: the prefix has 9 characters and the largest bus number 10 digits.
    PathBuffer<64> path;
    TRY(path.assign({"/dev/i2c-", format_decimal_integer(bus).view()}));
    const FileFacts facts = TRY(inspect_file(arena, path.c_str(), true, R_OK | W_OK));
    if (facts.exists && facts.accessible) return std::optional<std::string_view>();
    TextBuilder text(arena);
    if (!facts.exists) {
        if (!is_i2c_dev_loaded()) {
            text.add("i2c-dev is not loaded, so there is no ").add(path.view()).add(": sudo modprobe i2c-dev");
        } else {
            text.add(path.view()).add(" does not exist, although i2c-dev is loaded");
        }
        return std::optional<std::string_view>(TRY(text.finish()));
    }
    const Accounts& accounts = *TRY(machine.accounts());
    text.add("no read-write access to ").add(path.view()).add(" (").add_result(describe_owner_and_mode(arena, accounts, facts));
    text.add("): ");
    const auto i2c = accounts.group_id("i2c");
    // Tested before the group, because an access list explains why the device opens for someone at
    // the seat and not for this session, which the owner and mode alone do not show.
    if (facts.has_acl) {
        text.add("it is opened through an access list for the user at the seat (ddcutil's uaccess rule), ");
        text.add("which SSH logins, cron and services do not get: install 90-brightness-i2c.rules and ");
        add_join_group(text, accounts, "i2c");
    } else if (i2c && facts.status.st_gid == *i2c) {
        add_join_group(text, accounts, "i2c");
    } else {
        text.add("install 90-brightness-i2c.rules (it gives the display adapters' buses to the group i2c) and ");
        add_join_group(text, accounts, "i2c");
    }
    return std::optional<std::string_view>(TRY(text.finish()));
}

// The counterpart of bus_access_fix for a backlight: only write access is asked for, and no value
// again means that nothing needs mending.
Result<std::optional<std::string_view>> backlight_write_fix(Machine& machine, const char* brightness_path) {
    Arena& arena = machine.arena;
    const FileFacts facts = TRY(inspect_file(arena, brightness_path, true, W_OK));
    if (facts.exists && facts.accessible) return std::optional<std::string_view>();
    TextBuilder text(arena);
    text.add("no write access to ").add_clipped(brightness_path, 300);
    if (!facts.exists) return std::optional<std::string_view>(TRY(text.add(": it does not exist").finish()));
    const Accounts& accounts = *TRY(machine.accounts());
    text.add(" (").add_result(describe_owner_and_mode(arena, accounts, facts)).add("): ");
    const auto video = accounts.group_id("video");
    // The rule is mentioned only when the file is not in the group video, or there is no such
    // group; the advice on joining follows in both cases.
    if (!(video && facts.status.st_gid == *video)) {
        text.add("install 90-brightness-backlight.rules (it gives the group video write access) and ");
    }
    add_join_group(text, accounts, "video");
    return std::optional<std::string_view>(TRY(text.finish()));
}
