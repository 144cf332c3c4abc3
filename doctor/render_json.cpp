// The report as one JSON document: its keys, and for text the same words
// as for people.
#include "brightness/monitor.hpp"
#include "common/text.hpp"
#include "doctor/ddcutil_facts.hpp"
#include "doctor/render.hpp"

namespace {

// Writes nested objects and arrays, with the commas between members.
class Json {
public:
    explicit Json(Output& out) : out_(out) {}
    // The bracket is itself a value in its parent, so member runs first, at the parent's depth;
    // only then does the new level begin with no members. There are 16 slots and no check: at most
    // 15 brackets may be open at once. The report's deepest arrays, such as a step's arguments,
    // stand at depth 7.
    Json& open(char bracket) {
        member();
        out_.add(bracket);
        first_[++depth_] = true;
        return *this;
    }
    // Only steps back one level; it does not compare the bracket with the one opened, so callers
    // must pair them. The parent's slot was marked as used when this one was opened, and the next
    // member there gets its comma.
    Json& close(char bracket) {
        out_.add(bracket);
        --depth_;
        return *this;
    }
    // Must be followed by exactly one value or bracket. The flag set here tells member that this
    // value belongs to the key just written and takes no comma.
    Json& key(std::string_view name) {
        member();
        out_.add_json_string(name).add(':');
        keyed_ = true;
        return *this;
    }
    Json& text(std::string_view value) { return value_of([&] { out_.add_json_string(value); }); }
    Json& null() { return value_of([&] { out_.add("null"); }); }
    Json& number(std::int64_t value) { return value_of([&] { out_.add_number(value); }); }
    Json& boolean(bool value) { return value_of([&] { out_.add(value ? "true" : "false"); }); }
    template <class T>
    Json& number_or_null(const std::optional<T>& value) {
        // The cast brings sizes, ages, exit codes and bus numbers to the one type that number
        // takes.
        return value ? number(static_cast<std::int64_t>(*value)) : null();
    }
    // An empty text and an absent one both come out as null, so a reader of the report cannot tell
    // them apart. Use text where the difference counts.
    Json& text_or_null(std::string_view value) { return value.empty() ? null() : text(value); }

private:
    // Runs before every key, value and opening bracket. For {"a":1,"b":2}: the key a finds the
    // level empty and writes no comma, 1 only clears the flag, b finds the level used and writes
    // the comma, and 2 clears the flag again.
    void member() {
        if (keyed_) {
            keyed_ = false;
            return;
        }
        if (!first_[depth_]) out_.add(',');
        first_[depth_] = false;
    }
    template <class Write>
    Json& value_of(Write write) {
        member();
        write();
        return *this;
    }
    Output& out_;
    bool first_[16] = {true};
    int depth_ = 0;
    bool keyed_ = false;
};

// Lets write_step_lines, which writes to any Lines, fill a JSON array: each line becomes one
// string. The array must be open before and closed after, as write_connector does.
struct JsonLines final : Lines {
    explicit JsonLines(Json& json) : json_(json) {}
    void line(std::string_view text) override { json_.text(text); }
    Json& json_;
};

void write_stream(Json& json, std::string_view key, std::string_view stream) {
    json.key(key).open('[');
    // Keeps the first two lines that hold more than blanks; empty ones are passed over without
    // counting. Of "\n\nA\nB\nC" the array gets A and B. An empty stream gives an empty array, not
    // null.
    for (std::size_t shown = 0; !stream.empty() && shown < 2;) {
        const std::string_view line = trim(take_until(stream, '\n'), blanks_and_line_ends);
        if (line.empty()) continue;
        Paragraph text;
        json.text(text.add_outside(line).view());
        ++shown;
    }
    json.close(']');
}

void write_run(Json& json, const DdcutilRun& run, bool ran) {
    json.key("milliseconds");
    // Whole division drops the fraction: 1,999,999 ns is 1 ms. Null, not 0, says that nothing was
    // run.
    ran ? json.number(static_cast<std::int64_t>(run.nanoseconds / 1'000'000)) : json.null();
    // A run that failed before it could end properly has no meaningful termination, so both flags
    // are false and run_error speaks instead. At most one of exit_status and signal is therefore a
    // number.
    const bool exited = ran && !run.failure && run.termination.kind == Termination::Kind::exited;
    const bool signaled = ran && !run.failure && run.termination.kind == Termination::Kind::signaled;
    json.key("exit_status").number_or_null(exited ? std::optional(run.termination.code) : std::nullopt);
    json.key("signal").number_or_null(signaled ? std::optional(run.termination.code) : std::nullopt);
    json.key("run_error").text_or_null(run.failure ? failure_name(*run.failure) : std::string_view());
    write_stream(json, "stdout", run.output);
    write_stream(json, "stderr", run.errors);
}

// The keys depend on which kind of facts the step holds; a kind without a branch gives an empty
// object. The lists of verdicts and answers are indexed by enum values, so their order must follow
// the enums.
void write_details(Json& json, const Step& step, const Machine& machine) {
    json.key("details").open('{');
    if (const auto* ddcutil = std::get_if<DdcutilStep>(&step.facts)) {
        const DdcutilVersion* version = version_number(*ddcutil);
        json.key("started").boolean(ddcutil->started());
        json.key("path").text_or_null(ddcutil->started() ? ddcutil->path : std::string_view());
        json.key("version").text_or_null(ddcutil->version ? ddcutil->version->text : std::string_view());
        json.key("lists_connectors");
        // Three answers: true or false by the version, and null when no version is known, so that
        // unknown is not taken for no.
        version != nullptr ? json.boolean(*version >= first_version_listing_connectors) : json.null();
    } else if (const auto* detect = std::get_if<DetectStep>(&step.facts)) {
        const bool exists = detect->cache.exists;
        Paragraph owner;
        if (exists) write_user(owner, detect->cache.status.st_uid, machine);
        constexpr std::string_view verdicts[] = {"cannot-open", "not-regular", "stale", "fresh"};
        json.key("cache_path").text(machine.cache_path);
        json.key("cache_type");
        if (!exists) json.null();
        else if (S_ISREG(detect->cache.status.st_mode)) json.text("regular file");
        else if (S_ISDIR(detect->cache.status.st_mode)) json.text("directory");
        else if (S_ISLNK(detect->cache.status.st_mode)) json.text("symbolic link");
        else json.text(S_ISFIFO(detect->cache.status.st_mode) ? "FIFO" : "other");
        json.key("cache_owner").text_or_null(owner.view());
        json.key("cache_bytes").number_or_null(exists ? std::optional(detect->cache.status.st_size) : std::nullopt);
        json.key("cache_age_seconds").number_or_null(exists ? std::optional(detect->age_s) : std::nullopt);
        // If the inspection failed there is no verdict to trust, so it is null. cache_used asks
        // for more still: no detect was run, and the cache was both inspected and read.
        json.key("cache_verdict").text_or_null(detect->inspect_failure ? "" : verdicts[static_cast<std::size_t>(detect->verdict)]);
        json.key("cache_used").boolean(!detect->ran && !detect->inspect_failure && !detect->read_failure);
        json.key("detect_run").boolean(detect->ran);
        json.key("again").boolean(detect->again);
        write_run(json, detect->run, detect->ran);
        json.key("brightness_writes_cache");
        // Only a detect that ran and exited with zero has a listing to keep. Otherwise the
        // question does not arise and the answer is null, not false.
        detect->ran && detect->run.exited_zero() ? json.boolean(!detect->write.refusal) : json.null();
    } else if (const auto* located = std::get_if<ListingStep>(&step.facts)) {
        constexpr std::string_view verdicts[] = {"counts", "unusable-block", "no-header", "unreadable-header", "not-listed"};
        Paragraph header;
        Paragraph line;
        json.key("verdict").text(verdicts[static_cast<std::size_t>(located->verdict)]);
        json.key("header").text_or_null(header.add_outside(located->header).view());
        json.key("connector_line").text_or_null(line.add_outside(located->line).view());
        json.key("bus").number_or_null(located->bus);
        json.key("display").number_or_null(located->display);
    } else if (const auto* address = std::get_if<AddressStep>(&step.facts)) {
        constexpr std::string_view answers[] = {"confirmed", "contradicted", "silent"};
        json.key("drm_connector").text(address->drm_connector);
        json.key("bus").number_or_null(address->bus);
        json.key("kernel").text_or_null(address->kernel ? answers[static_cast<std::size_t>(*address->kernel)] : "");
        json.key("kernel_bus").number_or_null(address->kernel_bus);
        json.key("listing_from_cache").boolean(address->from_cache);
        json.key("listing_trusted").boolean(address->trusted);
        json.key("addressed").boolean(address->may);
    } else if (const auto* getvcp = std::get_if<GetvcpStep>(&step.facts)) {
        json.key("arguments").open('[');
        for (const std::string_view argument : getvcp->run.arguments) json.text(argument);
        json.close(']');
        write_run(json, getvcp->run, true);
        json.key("value").number_or_null(getvcp->value ? std::optional(*getvcp->value) : std::nullopt);
    } else if (const auto* search = std::get_if<BacklightStep>(&step.facts)) {
        json.key("entries").number(static_cast<std::int64_t>(search->entries->size()));
        json.key("device").text_or_null(search->chosen != nullptr ? search->chosen->name : std::string_view());
    } else if (const auto* values = std::get_if<PanelValueStep>(&step.facts)) {
        json.key("brightness").number_or_null(values->reading ? std::optional(values->reading->brightness) : std::nullopt);
        json.key("max_brightness").number_or_null(values->reading ? std::optional(values->reading->maximum) : std::nullopt);
        json.key("percent").number_or_null(values->percent ? std::optional(*values->percent) : std::nullopt);
    }
    json.close('}');
}

void write_hint(Json& json, std::string_view key, const Advice& advice, const Step* step, const ConnectorReport* report,
                const Machine& machine) {
    // The hint is rendered by the same write_fix as for people, into a Paragraph of its own, so
    // that an empty one can become null before anything is written under the key.
    Paragraph text;
    write_fix(text, advice, step, report, machine);
    json.key(key).text_or_null(text.view());
}

void write_connector(Json& json, const ConnectorReport& report, const Machine& machine) {
    json.open('{');
    json.key("connector").text(report.connector);
    json.key("kind").text(report.panel ? "panel" : "monitor");
    json.key("model").text_or_null(report.drm != nullptr ? report.drm->model : std::string_view());
    json.key("nothing_connected").boolean(report.nothing_connected);
    json.key("answer").number(report.answer);
    json.key("failed_step").text_or_null(report.failed != nullptr ? step_name(*report.failed) : std::string_view());
    json.key("error").text_or_null(report.failed != nullptr ? failure_name(report.failed->error) : std::string_view());
    // Without a failed step an empty Advice and a null step go in. The hint on setting gets no
    // step either way, so its pattern can use only what the advice, the report and the machine
    // supply.
    write_hint(json, "hint", report.failed != nullptr ? report.failed->advice : Advice{}, report.failed, &report, machine);
    json.key("set_error").text_or_null(report.set_error ? failure_name(*report.set_error) : std::string_view());
    write_hint(json, "set_hint", report.set_advice, nullptr, &report, machine);
    json.key("steps").open('[');
    for (const Step* step : report.steps) {
        json.open('{');
        json.key("step").text(step_name(*step));
        json.key("status").text(status_name(step->status));
        json.key("found").open('[');
        JsonLines lines(json);
        write_step_lines(lines, *step, report, machine);
        json.close(']');
        write_details(json, *step, machine);
        write_hint(json, "hint", step->advice, step, &report, machine);
        json.close('}');
    }
    json.close(']');
    // Only a panel whose first step is the search for backlights has this list. For the others the
    // key is left out altogether, unlike most absent values, which are null.
    const BacklightStep* search = report.panel && !report.steps.empty() ? std::get_if<BacklightStep>(&(*report.steps.begin())->facts) : nullptr;
    if (search != nullptr) {
        json.key("backlights").open('[');
        for (const BacklightSeen& entry : *search->entries) {
            json.open('{');
            json.key("name").text(entry.name);
            json.key("link").boolean(entry.is_link);
            // Null both for an entry that is no link and for a link whose target could not be
            // read; the link and device_error keys tell the two apart.
            json.key("device").text_or_null(entry.is_link && !entry.target_failure ? entry.target : std::string_view());
            json.key("device_error").text_or_null(entry.target_failure ? failure_name(*entry.target_failure) : std::string_view());
            json.key("names");
            entry.connector ? json.text(*entry.connector) : json.null();
            json.key("chosen").boolean(entry.chosen);
            json.key("kind").text_or_null(backlight_kind(entry.name));
            json.close('}');
        }
        json.close(']');
    }
    json.close('}');
}

}  // namespace

void render_json(Output& out, const Report& report, const Machine& machine) {
    Json json(out);
    json.open('{').key("connectors").open('[');
    for (const ConnectorReport* connector : report.connectors) write_connector(json, *connector, machine);
    json.close(']').key("machine");
    // Null means the machine was not checked, while an empty array would mean that there were no
    // checks to show.
    if (report.checks == nullptr) {
        json.null();
    } else {
        json.open('[');
        for (const Check& check : *report.checks) {
            Paragraph name;
            write_check_name(name, check, machine);
            Paragraph found;
            write_check_found(found, check, machine);
            json.open('{').key("check").text(name.view()).key("status").text(status_name(check.status));
            // One text in an array of its own, so that found has the same shape here as in a
            // connector's steps.
            json.key("found").open('[').text(found.view()).close(']');
            write_hint(json, "hint", check.advice, nullptr, nullptr, machine);
            json.close('}');
        }
        json.close(']');
    }
    json.close('}');
    out.add('\n');
}
