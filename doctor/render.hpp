// The two renderings of a report: lines for people (marks and colour only
// on a terminal) and one JSON document for --json.
#pragma once

#include "doctor/output.hpp"
#include "doctor/report.hpp"

struct PeopleStyle {
    bool terminal;  // colour and marks; otherwise plain words
};

// Connector by connector as they are walked; a step that several of them
// share (the ddcutil found, the listing got) is shown in full once.
class PeopleRenderer {
public:
    PeopleRenderer(Output& out, PeopleStyle style) : out_(out), style_(style) {}
    void render_connector(const ConnectorReport& report);
    void render_machine(const ArenaList<MachineCheck>& checks);

private:
    void render_step(const Step& step);
    Output& out_;
    PeopleStyle style_;
    const Step* shown_[4] = {};
    std::string_view shown_for_[4];
    std::string_view connector_;
};
void render_json(Output& out, const DoctorReport& report);
