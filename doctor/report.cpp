/*
 * Builds the doctor's report in the run's arena and sums it up. Each adder of Facts turns its
 * value into one Fact of the matching kind and hands it to the same append, whose failure goes
 * back to the caller. A step is first added as not run, then filled in or failed through the
 * pointer that add_step returns.
 */
#include "doctor/report.hpp"

namespace {

Result<void> add_fact(ArenaList<Fact>& facts, Arena& arena, const Fact& fact) {
    TRY(facts.append(arena, fact));
    return {};
}

}  // namespace

Result<void> Facts::add_null(Arena& arena, std::string_view key) {
    return add_fact(facts_, arena, Fact{.kind = Fact::Kind::null, .key = key});
}

Result<void> Facts::add_boolean(Arena& arena, std::string_view key, bool value) {
    return add_fact(facts_, arena, Fact{.kind = Fact::Kind::boolean, .key = key, .boolean = value});
}

Result<void> Facts::add_integer(Arena& arena, std::string_view key, std::int64_t value) {
    return add_fact(facts_, arena, Fact{.kind = Fact::Kind::integer, .key = key, .integer = value});
}

Result<void> Facts::add_text(Arena& arena, std::string_view key, std::string_view value) {
    return add_fact(facts_, arena, Fact{.kind = Fact::Kind::text, .key = key, .text = value});
}

Result<void> Facts::add_text_or_null(Arena& arena, std::string_view key, std::optional<std::string_view> value) {
    return value ? add_text(arena, key, *value) : add_null(arena, key);
}

Result<void> Facts::add_texts(Arena& arena, std::string_view key, const ArenaList<std::string_view>* values) {
    return add_fact(facts_, arena, Fact{.kind = Fact::Kind::texts, .key = key, .texts = values});
}

Result<Step*> ConnectorReport::add_step(Arena& arena, std::string_view name) {
    Step* step = TRY(arena.allocate_array<Step>(1));
    // Constructs the Step in place, so its status and lists have their defaults before the name is
    // set.
    new (step) Step{};
    step->name = name;
    // The list holds the pointer, so what the caller fills in later shows in the report.
    TRY(steps.append(arena, step));
    return step;
}

void ConnectorReport::fail_at(Step& step, FailureKind failure, std::string_view fix) {
    step.status = Status::failed;
    // A negative answer is what every_connector_answers takes as no value; 0 counts as one.
    answer = -1;
    failed_step = step.name;
    error = failure;
    hint = fix;
}

bool DoctorReport::every_connector_answers() const {
    // With no connectors the loop finds nothing against it and the result is true.
    for (const ConnectorReport* report : connectors) {
        if (report->answer < 0) return false;
    }
    return true;
}

std::string_view status_name(Status status) {
    switch (status) {
        case Status::ok: return "ok";
        case Status::warning: return "warning";
        case Status::failed: return "failed";
        case Status::not_run: return "not-run";
    }
    return "not-run";
}
