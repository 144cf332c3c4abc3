// What the doctor found: one report per connector, made of the steps of
// `brightness get` in the order it takes them, and the machine-wide checks.
// Everything lives in the run's arena; both renderings (for people and
// --json) read only this.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/arena.hpp"
#include "common/failure.hpp"
#include "doctor/arena_list.hpp"

enum class Status { ok, warning, failed, not_run };

// One fact of a step for --json: a key and a value of one of these kinds.
struct Fact {
    enum class Kind { null, boolean, integer, text, texts } kind;
    std::string_view key = {};
    bool boolean = false;
    std::int64_t integer = 0;
    std::string_view text = {};
    const ArenaList<std::string_view>* texts = nullptr;
};

class Facts {
public:
    Result<void> add_null(Arena& arena, std::string_view key);
    Result<void> add_boolean(Arena& arena, std::string_view key, bool value);
    Result<void> add_integer(Arena& arena, std::string_view key, std::int64_t value);
    Result<void> add_text(Arena& arena, std::string_view key, std::string_view value);
    Result<void> add_text_result(Arena& arena, std::string_view key, const Result<std::string_view>& value) {
        if (!value) return fail(value.error());
        return add_text(arena, key, *value);
    }
    // A text, or null when there is none.
    Result<void> add_text_or_null(Arena& arena, std::string_view key, std::optional<std::string_view> value);
    Result<void> add_texts(Arena& arena, std::string_view key, const ArenaList<std::string_view>* values);
    const ArenaList<Fact>& list() const { return facts_; }

private:
    ArenaList<Fact> facts_;
};

// A step as it went: what it found, in a line or a few for people, and
// the same as facts for --json.
struct Step {
    std::string_view name;
    Status status = Status::not_run;
    ArenaList<std::string_view> lines;
    Facts facts;
};

// A backlight entry of a panel's report, in listing order.
struct BacklightSeen {
    std::string_view name;
    bool is_link;
    std::string_view target;                    // the "device" link's, when it could be read
    std::optional<FailureKind> target_failure;  // why it could not
    std::optional<std::string_view> connector;  // the connector the target names
    bool chosen;                                // the one brightness takes
    std::string_view kind;                      // what sort of backlight the name says it is
};

struct ConnectorReport {
    std::string_view connector;
    bool panel = false;
    int answer = -1;
    // The step of brightness's road where it stops, its error name and what
    // to do; none of them when it answers a value.
    std::string_view failed_step;
    std::optional<FailureKind> error;
    std::string_view hint;
    // What "brightness set" would meet besides, when it can be told ahead.
    std::optional<FailureKind> set_error;
    std::string_view set_hint;
    ArenaList<Step*> steps;
    ArenaList<BacklightSeen> backlights;

    // A new step at the end, not run until it says otherwise.
    Result<Step*> add_step(Arena& arena, std::string_view name);
    // The step fails: the road ends here with this error and hint.
    void fail_at(Step& step, FailureKind failure, std::string_view fix);
};

struct MachineCheck {
    std::string_view name;
    Status status;
    std::string_view found;
    std::string_view hint;
};

struct DoctorReport {
    ArenaList<ConnectorReport*> connectors;
    bool machine_checked = false;
    ArenaList<MachineCheck> machine;

    // Whether every connector asked about would answer a value.
    bool every_connector_answers() const;
};

std::string_view status_name(Status status);
