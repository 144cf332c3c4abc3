// Which ddcutil a request would start: the PATH search's result, run with
// --version through the same runner, and what that version does.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/arena.hpp"
#include "common/command_runner.hpp"
#include "common/failure.hpp"

struct DdcutilVersion {
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t patch;
    auto operator<=>(const DdcutilVersion&) const = default;
};

// The version in the first line of "ddcutil --version" ("ddcutil 2.2.0-dev"):
// its text up to the first blank, and the numbers at its start.
struct VersionLine {
    std::string_view text;
    std::optional<DdcutilVersion> number;
};
std::optional<VersionLine> parse_version_output(std::string_view output);

// ddcutil prints "DRM connector:" lines in its detect listing from 1.3.0 on.
inline constexpr DdcutilVersion first_version_listing_connectors{1, 3, 0};
// And reads a value back after setvcp in 1.x and from 2.2.2 on.
bool verifies_setvcp(const DdcutilVersion& version);

struct DdcutilProbe {
    bool started = false;
    FailureKind start_failure = FailureKind::Unexpected;  // when it could not be started
    std::string_view path;                                // the program the search found
    Termination termination{Termination::Kind::exited, 0};
    std::optional<VersionLine> version;
    std::string_view first_error_line;  // of --version's standard error
    std::uint64_t nanoseconds = 0;

    // Unknown (no version) counts as listing them: only a version says not.
    bool lists_connectors() const;
};

// Runs "ddcutil --version" as a request would run ddcutil. A failure to
// start it is in the probe, not a failure of the call.
Result<DdcutilProbe> probe_ddcutil(Arena& arena);

// The first line of a stream, without its line end.
std::string_view first_line(std::string_view text);
