// The report as one JSON document: its keys; its texts are the same words
// as for people.
#include "common/text.hpp"
#include "doctor/render.hpp"

namespace {

// Writes nested objects and arrays with the commas between members.
class Json {
public:
    explicit Json(Output& out) : out_(out) {}
    Json& open(char bracket) { return member([&] { out_.add(bracket); }).nest(); }
    Json& close(char bracket) {
        out_.add(bracket);
        --depth_;
        return *this;
    }
    Json& key(std::string_view name) {
        member([&] { out_.add_json_string(name).add(':'); });
        keyed_ = true;
        return *this;
    }
    Json& text(std::string_view value) { return member([&] { out_.add_json_string(value); }); }
    Json& text_or_null(std::string_view value) { return value.empty() ? raw("null") : text(value); }
    Json& raw(std::string_view value) { return member([&] { out_.add(value); }); }
    Json& boolean(bool value) { return raw(value ? "true" : "false"); }
    template <class T>
    Json& number(const std::optional<T>& value) {
        return value ? member([&] { out_.add_number(static_cast<long long>(*value)); }) : raw("null");
    }
    template <class T>
    Json& number(T value) { return number(std::optional<T>(value)); }

private:
    template <class Write>
    Json& member(Write write) {
        if (!keyed_ && !first_[depth_]) out_.add(',');
        first_[depth_] = keyed_ = false;
        write();
        return *this;
    }
    Json& nest() {
        first_[++depth_] = true;
        return *this;
    }
    Output& out_;
    bool first_[16] = {true};
    int depth_ = 0;
    bool keyed_ = false;
};

struct JsonLines final : Lines {
    explicit JsonLines(Json& j) : json(j) {}
    void line(std::string_view text) override { json.text(text); }
    Json& json;
};

template <class T>
std::optional<T> if_so(bool so, T value) {
    return so ? std::optional<T>(value) : std::nullopt;
}

void write_run(Json& json, const DdcutilRun& run, bool ran) {
    const bool ended = ran && !run.failure;
    const bool exited = run.termination.kind == Termination::Kind::exited;
    json.key("milliseconds").number(if_so(ran, run.nanoseconds / 1'000'000));
    json.key("exit_status").number(if_so(ended && exited, run.termination.code));
    json.key("signal").number(if_so(ended && !exited, run.termination.code));
    json.key("run_error").text_or_null(run.failure ? failure_name(*run.failure) : "");
    for (const std::string_view label : {"stdout", "stderr"}) {
        std::string_view stream = label == "stdout" ? run.output : run.errors;
        json.key(label).open('[');
        for (std::size_t shown = 0; !stream.empty() && shown < 2;) {
            const std::string_view line = trim(take_until(stream, '\n'), blanks_and_line_ends);
            Paragraph text;
            if (!line.empty() && ++shown) json.text(text.add_outside(line).view());
        }
        json.close(']');
    }
}

void write_details(Json& json, const Step& step, const Machine& machine) {
    json.key("details").open('{');
    if (const auto* ddcutil = std::get_if<DdcutilStep>(&step.facts)) {
        const DdcutilVersion* version = version_number(*ddcutil);
        json.key("started").boolean(ddcutil->started()).key("path").text_or_null(ddcutil->started() ? ddcutil->path : "");
        json.key("version").text_or_null(ddcutil->version ? ddcutil->version->text : "").key("lists_connectors");
        version != nullptr ? json.boolean(*version >= first_version_listing_connectors) : json.raw("null");
    } else if (const auto* detect = std::get_if<DetectStep>(&step.facts)) {
        constexpr std::string_view verdicts[] = {"cannot-open", "not-regular", "stale", "fresh"};
        const bool exists = detect->cache.exists;
        const mode_t mode = detect->cache.status.st_mode;
        Paragraph owner;
        if (exists) write_user(owner, detect->cache.status.st_uid, machine);
        json.key("cache_path").text(machine.cache_path).key("cache_type");
        json.text_or_null(!exists ? "" : S_ISREG(mode) ? "regular file" : S_ISDIR(mode) ? "directory" : S_ISLNK(mode) ? "symbolic link"
                          : S_ISFIFO(mode) ? "FIFO" : "other");
        json.key("cache_owner").text_or_null(owner.view()).key("cache_bytes").number(if_so(exists, detect->cache.status.st_size));
        json.key("cache_age_seconds").number(if_so(exists, detect->age_s));
        json.key("cache_verdict").text_or_null(detect->inspect_failure || detect->again ? "" : verdicts[static_cast<int>(detect->verdict)]);
        json.key("cache_used").boolean(!detect->ran && !detect->inspect_failure && !detect->read_failure);
        json.key("detect_run").boolean(detect->ran).key("again").boolean(detect->again);
        write_run(json, detect->run, detect->ran);
        json.key("brightness_writes_cache");
        detect->ran && detect->run.exited_zero() ? json.boolean(!detect->write.refusal) : json.raw("null");
    } else if (const auto* located = std::get_if<ListingStep>(&step.facts)) {
        constexpr std::string_view verdicts[] = {"counts", "unusable-block", "no-header", "unreadable-header", "not-listed"};
        Paragraph header;
        Paragraph line;
        json.key("verdict").text(verdicts[static_cast<int>(located->verdict)]);
        json.key("header").text_or_null(header.add_outside(located->header).view());
        json.key("connector_line").text_or_null(line.add_outside(located->line).view());
        json.key("bus").number(located->bus).key("display").number(located->display);
    } else if (const auto* address = std::get_if<AddressStep>(&step.facts)) {
        constexpr std::string_view answers[] = {"confirmed", "contradicted", "silent"};
        json.key("drm_connector").text(address->drm_connector).key("bus").number(address->bus).key("kernel");
        json.text_or_null(address->kernel ? answers[static_cast<int>(*address->kernel)] : "");
        json.key("kernel_bus").number(address->kernel_bus).key("listing_from_cache").boolean(address->from_cache);
        json.key("listing_trusted").boolean(address->trusted).key("addressed").boolean(address->may);
    } else if (const auto* getvcp = std::get_if<GetvcpStep>(&step.facts)) {
        json.key("arguments").open('[');
        for (const std::string_view argument : getvcp->run.arguments) json.text(argument);
        write_run(json.close(']'), getvcp->run, true);
        json.key("value").number(if_so(getvcp->value.has_value(), getvcp->value.value_or(0)));
    } else if (const auto* search = std::get_if<BacklightStep>(&step.facts)) {
        json.key("entries").number(search->entries->size()).key("device").text_or_null(search->chosen ? search->chosen->name : "");
    } else if (const auto* values = std::get_if<PanelValueStep>(&step.facts)) {
        const bool read = values->reading.has_value();
        json.key("brightness").number(if_so(read, read ? values->reading->brightness : 0));
        json.key("max_brightness").number(if_so(read, read ? values->reading->maximum : 0));
        json.key("percent").number(if_so(values->percent.has_value(), values->percent.value_or(0)));
    }
    json.close('}');
}

void write_hint(Json& json, std::string_view key, const Advice& advice, const Step* step, const ConnectorReport* report,
                const Machine& machine) {
    Paragraph text;
    write_fix(text, advice, step, report, machine);
    json.key(key).text_or_null(text.view());
}

void write_connector(Json& json, const ConnectorReport& report, const Machine& machine) {
    const Step* failed = report.failed;
    json.open('{').key("connector").text(report.connector).key("kind").text(report.panel ? "panel" : "monitor");
    json.key("model").text_or_null(report.drm != nullptr ? report.drm->model : "");
    json.key("nothing_connected").boolean(report.nothing_connected).key("answer").number(report.answer);
    json.key("failed_step").text_or_null(failed != nullptr ? step_name(*failed) : "");
    json.key("error").text_or_null(failed != nullptr ? failure_name(failed->error) : "");
    write_hint(json, "hint", failed != nullptr ? failed->advice : Advice{}, failed, &report, machine);
    json.key("set_error").text_or_null(report.set_error ? failure_name(*report.set_error) : "");
    write_hint(json, "set_hint", report.set_advice, nullptr, &report, machine);
    json.key("steps").open('[');
    const BacklightStep* search = nullptr;
    for (const Step* step : report.steps) {
        if (search == nullptr) search = std::get_if<BacklightStep>(&step->facts);
        json.open('{').key("step").text(step_name(*step)).key("status").text(status_name(step->status)).key("found").open('[');
        JsonLines lines(json);
        write_step_lines(lines, *step, report, machine);
        write_details(json.close(']'), *step, machine);
        write_hint(json, "hint", step->advice, step, &report, machine);
        json.close('}');
    }
    json.close(']');
    if (search != nullptr) {
        json.key("backlights").open('[');
        for (const BacklightSeen& entry : *search->entries) {
            json.open('{').key("name").text(entry.name).key("link").boolean(entry.is_link);
            json.key("device").text_or_null(entry.is_link && !entry.target_failure ? entry.target : "");
            json.key("device_error").text_or_null(entry.target_failure ? failure_name(*entry.target_failure) : "").key("names");
            entry.connector ? json.text(*entry.connector) : json.raw("null");
            json.key("chosen").boolean(entry.chosen).key("kind").text_or_null(backlight_kind(entry.name)).close('}');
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
    if (report.checks == nullptr) json.raw("null");
    if (report.checks != nullptr) {
        json.open('[');
        for (const Check& check : *report.checks) {
            Paragraph name;
            Paragraph found;
            write_check(name, found, check, machine);
            json.open('{').key("check").text(name.view()).key("status").text(status_name(check.status));
            json.key("found").open('[').text(found.view()).close(']');
            write_hint(json, "hint", check.advice, nullptr, nullptr, machine);
            json.close('}');
        }
        json.close(']');
    }
    json.close('}');
    out.add('\n');
}
