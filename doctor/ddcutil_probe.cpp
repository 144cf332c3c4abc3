/*
 * Runs ddcutil once with --version, times it and turns the outcome into a DdcutilProbe. The first
 * line of its output goes through parse_version_output, which keeps the version text even when no
 * numbers can be read from it. The remaining functions compare those numbers to tell what the
 * program does.
 */
#include "doctor/ddcutil_probe.hpp"

#include <array>

#include "brightness/ddcutil.hpp"
#include "common/clock.hpp"
#include "common/decimal.hpp"
#include "common/text.hpp"

namespace {

constexpr std::size_t version_output_limit = 4096;

// Leading decimal digits as a number; the text after them.
std::optional<std::uint32_t> take_number(std::string_view& text) {
    // Nine digits at most, as 999999999 still fits 32 bits. Further digits stay in text, so
    // "1234567890.1" leaves "0.1" and the caller finds no dot.
    std::size_t digits = 0;
    while (digits < text.size() && digits < 9 && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == 0) return std::nullopt;
    const auto number = parse_unsigned_decimal<std::uint32_t>(text.substr(0, digits));
    text.remove_prefix(digits);
    if (!number) return std::nullopt;
    return *number;
}

}  // namespace

std::string_view first_line(std::string_view text) {
    return trim(text.substr(0, text.find('\n')), blanks_and_line_ends);
}

std::optional<VersionLine> parse_version_output(std::string_view output) {
    constexpr std::string_view prefix = "ddcutil ";
    const std::string_view line = first_line(output);
    if (!line.starts_with(prefix)) return std::nullopt;
    std::string_view text = line.substr(prefix.size());
    text = text.substr(0, text.find_first_of(" \t"));
    if (text.empty()) return std::nullopt;
    VersionLine version{text, std::nullopt};
    std::string_view rest = text;
    const auto major = take_number(rest);
    // Without both major and minor the text is returned alone: "ddcutil 2" has no number.
    if (!major || !rest.starts_with('.')) return version;
    rest.remove_prefix(1);
    const auto minor = take_number(rest);
    if (!minor) return version;
    std::uint32_t patch = 0;
    if (rest.starts_with('.')) {
        rest.remove_prefix(1);
        // A missing or unreadable patch counts as 0, and what follows it is ignored: "2.1" is
        // 2.1.0 and "2.2.2-dev" is 2.2.2.
        patch = take_number(rest).value_or(0);
    }
    version.number = DdcutilVersion{*major, *minor, patch};
    return version;
}

bool verifies_setvcp(const DdcutilVersion& version) {
    // Fields compare in order as numbers, so 2.10.0 is above 2.2.2, while 2.0.0 to 2.2.1 give
    // false.
    return version.major == 1 || version >= DdcutilVersion{2, 2, 2};
}

bool DdcutilProbe::lists_connectors() const {
    return !version || !version->number || *version->number >= first_version_listing_connectors;
}

Result<DdcutilProbe> probe_ddcutil(Arena& arena) {
    static constexpr std::array<std::string_view, 2> argv = {"ddcutil", "--version"};
    DdcutilProbe probe;
    ProgramPath started;
    const std::uint64_t start = monotonic_nanoseconds().value_or(0);
    const Result<CommandResult> run = run_ddcutil_command(arena, argv, version_output_limit, &started);
    probe.nanoseconds = monotonic_nanoseconds().value_or(start) - start;
    // Copied because started is local, and before the failure check so that a failed start also
    // reports its path.
    probe.path = TRY(arena.copy(started.view()));
    if (!run) {
        // Over a limit means it ran: a request would start it all the same.
        probe.started = run.error() == FailureKind::StdoutStreamTooLong || run.error() == FailureKind::StderrStreamTooLong;
        // Set for an exceeded limit too, so started has to be read first.
        probe.start_failure = run.error();
        return probe;
    }
    probe.started = true;
    probe.termination = run->termination;
    probe.first_error_line = first_line(run->stderr_bytes);
    // A failed exit leaves version empty, which lists_connectors takes as listing them.
    if (run->termination.succeeded()) probe.version = parse_version_output(run->stdout_bytes);
    return probe;
}
