// The connector a mistyped name most likely means: the same but for blanks
// around it, a dash that only looks like '-', the letter case, a card's
// "cardN-" in front, or the dashes and the "A" of HDMI-A (HDMI-1, DP1, as
// xrandr and some drivers name them).
#pragma once

#include <string_view>

#include "doctor/facts.hpp"

struct NameSuggestion {
    const DrmConnector* connector = nullptr;
    NameSlip slip = NameSlip::none;
};
NameSuggestion suggest_connector(const List<DrmConnector>& connectors, std::string_view asked);
