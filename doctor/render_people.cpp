#include "doctor/render.hpp"

#include "doctor/text_builder.hpp"

namespace {

constexpr std::size_t line_width = 80;
constexpr std::string_view reset = "\x1b[0m";

std::string_view mark(Status status, PeopleStyle style) {
    if (style.terminal) {
        switch (status) {
            case Status::ok: return "\x1b[32m✓\x1b[0m ";
            case Status::warning: return "\x1b[1;33m!\x1b[0m ";
            case Status::failed: return "\x1b[1;31m✗\x1b[0m ";
            case Status::not_run: return "\x1b[2m·\x1b[0m ";
        }
    }
    switch (status) {
        case Status::ok: return "ok   ";
        case Status::warning: return "warn ";
        case Status::failed: return "FAIL ";
        case Status::not_run: return "--   ";
    }
    return "     ";
}

// Columns a text takes, near enough: one a character, four an escaped byte.
std::size_t columns(std::string_view text) {
    std::size_t count = 0;
    while (!text.empty()) {
        const std::size_t length = utf8_sequence_length(text);
        count += length == 0 || static_cast<unsigned char>(text[0]) < 0x20 ? 4 : 1;
        text.remove_prefix(length == 0 ? 1 : length);
    }
    return count;
}

// Words of `text` filled into lines of at most line_width columns: the
// first after `first`, the rest after `next` (blanks of the same width).
void write_wrapped(Output& out, std::size_t first_width, std::string_view next, std::string_view text) {
    std::size_t used = first_width;
    bool line_empty = true;
    while (!text.empty()) {
        const std::size_t blank = text.find(' ');
        const std::string_view word = text.substr(0, blank);
        text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
        if (word.empty()) continue;
        const std::size_t width = columns(word);
        if (!line_empty && used + 1 + width > line_width) {
            out.add('\n').add(next);
            used = next.size();
            line_empty = true;
        }
        if (!line_empty) {
            out.add(' ');
            ++used;
        }
        out.add_printable(word);
        used += width;
        line_empty = false;
    }
    out.add('\n');
}

}  // namespace

void PeopleRenderer::render_step(const Step& step) {
    // "  ok   detect      first line", later lines under the first.
    constexpr std::string_view under = "                   ";
    out_.add("  ").add(mark(step.status, style_)).add_printable(step.name);
    for (std::size_t i = step.name.size(); i < 12; ++i) out_.add(' ');
    if (step.name.size() >= 12) out_.add(' ');
    for (std::size_t i = 0; i < std::size(shown_); ++i) {
        if (shown_[i] == &step) {
            out_.add("as for ").add_printable(shown_for_[i]).add('\n');
            return;
        }
        if (shown_[i] == nullptr) {
            shown_[i] = &step;
            shown_for_[i] = connector_;
            break;
        }
    }
    bool first = true;
    for (const std::string_view line : step.lines) {
        if (!first) out_.add(under);
        write_wrapped(out_, under.size(), under, line);
        first = false;
    }
    if (first) out_.add('\n');
}

void PeopleRenderer::render_connector(const ConnectorReport& report) {
    connector_ = report.connector;
    const bool answers = report.answer >= 0;
    if (style_.terminal) out_.add(answers ? "\x1b[1;32m" : "\x1b[1;31m");
    out_.add_printable(report.connector).add(report.panel ? " (panel)" : " (monitor)");
    out_.add(": brightness get answers ").add_number(report.answer);
    if (style_.terminal) out_.add(reset);
    out_.add('\n');
    // The cause first: the step that failed and what to do.
    if (!answers && !report.failed_step.empty()) {
        out_.add("  ").add(mark(Status::failed, style_)).add(report.failed_step).add(": ");
        out_.add(report.error ? failure_name(*report.error) : "").add('\n');
        out_.add("    fix: ");
        write_wrapped(out_, 9, "         ", report.hint);
    }
    for (const Step* step : report.steps) render_step(*step);
    if (!report.set_hint.empty()) {
        out_.add("  ").add(mark(report.set_error ? Status::warning : Status::ok, style_)).add("set         ");
        write_wrapped(out_, 19, "                   ", report.set_hint);
    }
}

void PeopleRenderer::render_machine(const ArenaList<MachineCheck>& checks) {
    if (style_.terminal) out_.add("\x1b[1m");
    out_.add("machine");
    if (style_.terminal) out_.add(reset);
    out_.add('\n');
    for (const MachineCheck& check : checks) {
        out_.add("  ").add(mark(check.status, style_)).add_printable(check.name).add(": ");
        write_wrapped(out_, 4 + 5 + check.name.size() + 2, "         ", check.found);
        if (!check.hint.empty()) {
            out_.add("    fix: ");
            write_wrapped(out_, 9, "         ", check.hint);
        }
    }
}
