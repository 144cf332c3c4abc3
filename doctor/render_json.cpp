/*
 * Writes a report as one JSON document straight into Output, from the outside in: render_json
 * opens the object, and the helpers below write connectors, their steps and the facts of those.
 * Strings from the report pass through add_json_string, while keys fixed in the code are written
 * as they are. Absent values mostly become null, so a reader finds the same keys each time.
 * Nothing here flushes: the caller must do so, and learns there whether the writing failed.
 */
#include "doctor/render.hpp"

namespace {

// A JSON array of `items`, each written by `write_item`.
template <class Items, class WriteItem>
void write_array(Output& out, const Items& items, WriteItem write_item) {
    // The comma goes before an item unless it is the first, so no count is needed and an empty
    // list gives [].
    out.add('[');
    bool first = true;
    for (const auto& item : items) {
        if (!first) out.add(',');
        write_item(out, item);
        first = false;
    }
    out.add(']');
}

void write_text(Output& out, std::string_view text) { out.add_json_string(text); }

// Empty text stands for "nothing to say" and becomes null, not "".
void write_null_or_text(Output& out, std::string_view text) {
    if (text.empty()) {
        out.add("null");
    } else {
        out.add_json_string(text);
    }
}

// Facts keep the order in which they were added, for example {"entries":2,"device":null}. Keys are
// not checked for duplicates, so a step must add a key once.
void write_facts(Output& out, const Facts& facts) {
    out.add('{');
    bool first = true;
    for (const Fact& fact : facts.list()) {
        out.add(first ? "" : ",").add_json_string(fact.key).add(':');
        first = false;
        // Each kind has to write exactly one value: a new kind without a case here would leave its
        // key bare and break the document.
        switch (fact.kind) {
            case Fact::Kind::null: out.add("null"); break;
            case Fact::Kind::boolean: out.add(fact.boolean ? "true" : "false"); break;
            case Fact::Kind::integer: out.add_number(fact.integer); break;
            case Fact::Kind::text: out.add_json_string(fact.text); break;
            case Fact::Kind::texts:
                // A null list is written as an empty array, so the reader gets an array either
                // way.
                if (fact.texts != nullptr) {
                    write_array(out, *fact.texts, write_text);
                } else {
                    out.add("[]");
                }
                break;
        }
    }
    out.add('}');
}

void write_step(Output& out, const Step& step) {
    out.add("{\"step\":").add_json_string(step.name).add(",\"status\":").add_json_string(status_name(step.status));
    out.add(",\"found\":");
    write_array(out, step.lines, write_text);
    out.add(",\"details\":");
    write_facts(out, step.facts);
    out.add('}');
}

void write_backlight(Output& out, const BacklightSeen& entry) {
    out.add("{\"name\":").add_json_string(entry.name).add(",\"link\":").add(entry.is_link ? "true" : "false");
    out.add(",\"device\":");
    // Null when there is no link to follow or its target could not be read; "device_error" then
    // tells the two apart, being null for an entry that is no link.
    if (entry.target_failure || !entry.is_link) {
        out.add("null");
    } else {
        out.add_json_string(entry.target);
    }
    out.add(",\"device_error\":");
    write_null_or_text(out, entry.target_failure ? failure_name(*entry.target_failure) : std::string_view());
    out.add(",\"names\":");
    if (entry.connector) {
        out.add_json_string(*entry.connector);
    } else {
        out.add("null");
    }
    out.add(",\"chosen\":").add(entry.chosen ? "true" : "false").add(",\"kind\":");
    write_null_or_text(out, entry.kind);
    out.add('}');
}

void write_connector(Output& out, const ConnectorReport& report) {
    out.add("{\"connector\":").add_json_string(report.connector);
    out.add(",\"kind\":").add(report.panel ? "\"panel\"" : "\"monitor\"");
    out.add(",\"answer\":").add_number(report.answer);
    out.add(",\"failed_step\":");
    // The step, error and hint of "get" are shown only for a negative answer. With an answer of 40
    // all three are null, even if the report holds text for them.
    write_null_or_text(out, report.answer < 0 ? report.failed_step : std::string_view());
    out.add(",\"error\":");
    write_null_or_text(out, report.answer < 0 && report.error ? failure_name(*report.error) : std::string_view());
    out.add(",\"hint\":");
    write_null_or_text(out, report.answer < 0 ? report.hint : std::string_view());
    out.add(",\"set_error\":");
    // Does not depend on the answer: reading may succeed with 40 while "set" is denied.
    write_null_or_text(out, report.set_error ? failure_name(*report.set_error) : std::string_view());
    out.add(",\"set_hint\":");
    write_null_or_text(out, report.set_hint);
    out.add(",\"steps\":");
    write_array(out, report.steps, [](Output& o, const Step* step) { write_step(o, *step); });
    // The key is left out for a monitor; a panel without entries gets [].
    if (report.panel) {
        out.add(",\"backlights\":");
        write_array(out, report.backlights, write_backlight);
    }
    out.add('}');
}

void write_machine_check(Output& out, const MachineCheck& check) {
    out.add("{\"check\":").add_json_string(check.name);
    out.add(",\"status\":").add_json_string(status_name(check.status)).add(",\"found\":").add_json_string(check.found);
    out.add(",\"hint\":");
    write_null_or_text(out, check.hint);
    out.add('}');
}

}  // namespace

void render_json(Output& out, const DoctorReport& report) {
    out.add("{\"connectors\":");
    write_array(out, report.connectors, [](Output& o, const ConnectorReport* connector) { write_connector(o, *connector); });
    out.add(",\"machine\":");
    // Null says that the machine was not checked, while [] says that it was and the list is empty.
    if (!report.machine_checked) {
        out.add("null");
    } else {
        write_array(out, report.machine, write_machine_check);
    }
    out.add("}\n");
}
