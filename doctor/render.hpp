// The words of a report and its two renderings: lines for people (marks
// and colour only on a terminal) and one JSON document for --json, both of
// the same words: each step's lines and each check's (render_people.cpp)
// and every fix (render_hints.cpp).
#pragma once

#include <string_view>

#include "doctor/gather.hpp"
#include "doctor/output.hpp"

struct Report {
    List<ConnectorReport*> connectors;
    const List<Check>* checks = nullptr;  // none: connectors were named
};

// The pattern's text with each "{name}" written by fill(name).
template <class Fill>
Paragraph& say(Paragraph& text, std::string_view pattern, Fill fill) {
    for (std::size_t open; (open = pattern.find('{')) != std::string_view::npos;) {
        const std::size_t close = pattern.find('}', open);
        text.add(pattern.substr(0, open));
        fill(pattern.substr(open + 1, close - open - 1));
        pattern.remove_prefix(close + 1);
    }
    return text.add(pattern);
}

// Receives a step's lines one by one.
class Lines {
public:
    virtual void line(std::string_view text) = 0;

protected:
    ~Lines() = default;
};

std::string_view step_name(const Step& step);
std::string_view status_name(Status status);
void write_step_lines(Lines& lines, const Step& step, const ConnectorReport& report, const Machine& machine);
void write_check(Paragraph& name, Paragraph& found, const Check& check, const Machine& machine);
// The fix of a connector's step (or of a check: step and report null).
void write_fix(Paragraph& text, const Advice& advice, const Step* step, const ConnectorReport* report, const Machine& machine);
// A user's or a group's name, or its number.
Paragraph& write_user(Paragraph& text, uid_t user, const Machine& machine);
Paragraph& write_group(Paragraph& text, gid_t group, const Machine& machine);
// An age for people: seconds, minutes, hours or days; "dated ... ahead"
// for a time in the future.
Paragraph& write_age(Paragraph& text, std::int64_t seconds);
// What sort of backlight its name says it is; empty when the name does not say.
std::string_view backlight_kind(std::string_view name);

class PeopleRenderer {
public:
    PeopleRenderer(Output& out, const Machine& machine, bool terminal) : out_(out), machine_(machine), terminal_(terminal) {}
    void render_connector(const ConnectorReport& report);
    void render_checks(const List<Check>& checks);

private:
    void render_step(const Step& step, const ConnectorReport& report);
    void render_fix(std::string_view label, std::string_view next, const Advice& advice, const Step* step,
                    const ConnectorReport* report);
    std::string_view mark(Status status) const;
    Output& out_;
    const Machine& machine_;
    bool terminal_;
    std::string_view shown_for_[2];  // who the shared steps (ddcutil, detect) were shown for
};

void render_json(Output& out, const Report& report, const Machine& machine);
