// What the doctor knows of ddcutil beyond what brightness parses: its
// version and what each version does, its configuration file, and the
// first lines of what a run said.
#pragma once

#include <optional>
#include <string_view>

#include "doctor/facts.hpp"
#include "doctor/memory.hpp"

// The version in the first line of "ddcutil --version".
std::optional<VersionLine> parse_version_output(std::string_view output);

// ddcutil prints "DRM connector:" lines in its detect listing from 1.3.0 on
// (where the driver links a connector to its bus), and from 2.0 on finds a
// connector by its EDID where the driver does not.
inline constexpr DdcutilVersion first_version_listing_connectors{1, 3, 0};
inline constexpr DdcutilVersion first_version_matching_edids{2, 0, 0};
// It reads a value back after setvcp in 1.x and from 2.2.2 on.
bool verifies_setvcp(const DdcutilVersion& version);

// The number of the version a step found; none when it gave none.
const DdcutilVersion* version_number(const DdcutilStep& step);

// The file ddcutil takes: $XDG_CONFIG_HOME/ddcutil/ddcutilrc (HOME's
// .config where it is not set), else the first of $XDG_CONFIG_DIRS
// (/etc/xdg where that is not set) that has one.
const DdcutilConfig* read_ddcutil_config(Memory& memory);

// The options of a ddcutilrc text, from its [global] and [ddcutil]
// sections: "options:" (or "options =") lines.
void parse_ddcutil_config(Memory& memory, std::string_view text, DdcutilConfig& config);

// The first non-blank line of a stream, trimmed.
std::string_view first_line(std::string_view text);
