// The words of a report, and its two renderings: lines for people (marks
// and colour only on a terminal) and one JSON document for --json. Both
// take the same words: each step's lines and each check's
// (render_people.cpp) and every fix (render_hints.cpp).
#pragma once

#include <string_view>

#include "doctor/facts.hpp"
#include "doctor/machine.hpp"
#include "doctor/output.hpp"

// What a run found: every connector asked about, and the machine's checks
// when no connector was named.
struct Report {
    List<ConnectorReport*> connectors;
    const List<Check>* checks = nullptr;
};

// Receives the lines of a step one by one, as they are made.
class Lines {
public:
    virtual void line(std::string_view text) = 0;

protected:
    ~Lines() = default;
};

std::string_view step_name(const Step& step);
std::string_view status_name(Status status);
void write_step_lines(Lines& lines, const Step& step, const ConnectorReport& report, const Machine& machine);
void write_check_name(Paragraph& text, const Check& check, const Machine& machine);
void write_check_found(Paragraph& text, const Check& check, const Machine& machine);
// The fix, for the step of a connector (or for a check: both null).
void write_fix(Paragraph& text, const Advice& advice, const Step* step, const ConnectorReport* report, const Machine& machine);

// Pieces of words that both files of words take.
template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
Paragraph& write_user(Paragraph& text, uid_t user, const Machine& machine);    // a name, or "uid N"
Paragraph& write_group(Paragraph& text, gid_t group, const Machine& machine);  // a name, or "gid N"
// "ddcutil getvcp 10 --bus 5: exit 0 in 0.02 s, 89 bytes"
Paragraph& write_run(Paragraph& text, const DdcutilRun& run, const Machine& machine);
// The connectors a listing names, with their monitors: "DP-1 (DELL U2415), HDMI-A-2".
Paragraph& write_listed_connectors(Paragraph& text, const Machine& machine);
// What sort of backlight its name says it is; empty when the name does not say.
std::string_view backlight_kind(std::string_view name);
Paragraph& write_what_our_file_does(Paragraph& text, OurFile file);

struct PeopleStyle {
    bool terminal;  // colour and marks; otherwise plain words
};

// Connector by connector as they are walked; a step that several of them
// share (the ddcutil found, the listing got) is shown in full once.
class PeopleRenderer {
public:
    PeopleRenderer(Output& out, const Machine& machine, PeopleStyle style) : out_(out), machine_(machine), style_(style) {}
    void render_connector(const ConnectorReport& report);
    void render_checks(const List<Check>& checks);

private:
    void render_step(const Step& step, const ConnectorReport& report);
    void render_advice(std::string_view label, const Advice& advice, const Step* step, const ConnectorReport* report);
    Output& out_;
    const Machine& machine_;
    PeopleStyle style_;
    const Step* shown_[2] = {};
    std::string_view shown_for_[2];
};

void render_json(Output& out, const Report& report, const Machine& machine);
