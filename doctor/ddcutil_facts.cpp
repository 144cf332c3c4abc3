/*
 * Reads what ddcutil's version output and configuration file say, and turns both into facts. The
 * version parser takes the numbers off the front of the text one by one. For the configuration,
 * read_ddcutil_config settles on one file, parse_ddcutil_config picks the options lines out of its
 * sections, and take_options sorts their words into the DdcutilConfig. The results are mostly
 * views into the text that was read, so that text must live as long as they do.
 */
#include "doctor/gather.hpp"

#include <cstdlib>

#include "common/decimal.hpp"
#include "common/path_buffer.hpp"
#include "common/text.hpp"

namespace {

// In bytes: 65536. It is handed to read_small_file, and when that gives no content the file is
// marked unreadable.
constexpr std::size_t config_limit = 64 * 1024;

// Leading decimal digits (at most nine) as a number.
std::optional<std::uint32_t> take_number(std::string_view& text) {
    // Nine digits at most give 999999999, which fits in 32 bits. From a longer run the remaining
    // digits stay in the text, so in parse_version_output a ten-digit major is not followed by a
    // dot and yields no number.
    std::size_t digits = 0;
    while (digits < text.size() && digits < 9 && text[digits] >= '0' && text[digits] <= '9') ++digits;
    const auto number = parse_unsigned_decimal<std::uint32_t>(text.substr(0, digits));
    text.remove_prefix(digits);
    if (!number) return std::nullopt;
    return *number;
}

// Unset and set to nothing both come back empty, so the callers treat them alike.
std::string_view environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string_view() : std::string_view(value);
}

// Called once for each options line with the same config: a later sleep multiplier or verify
// option replaces an earlier one, while ignored models add up.
void take_options(Memory& memory, std::string_view options, DdcutilConfig& config) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    for (std::string_view token = next_token(options, blank); !token.empty(); token = next_token(options, blank)) {
        // "--name value" or "--name=value".
        const std::size_t equals = token.find('=');
        const std::string_view name = token.substr(0, equals);
        // Run only for options that need a value, since it may move options past the next word. In
        // "--sleep-multiplier .5" it takes ".5"; in "--sleep-multiplier --noverify" it gives an
        // empty value and leaves "--noverify" to be read as an option of its own.
        const auto value = [&]() -> std::string_view {
            if (equals != std::string_view::npos) return token.substr(equals + 1);
            std::string_view lookahead = options;
            const std::string_view next = next_token(lookahead, blank);
            if (next.starts_with("--")) return {};
            options = lookahead;
            return next;
        };
        if (name == "--sleep-multiplier") config.sleep_multiplier = value();
        if (name == "--ignore-mmid") config.ignored_models.append(memory, value());
        if (name == "--noverify" || name == "--verify") config.noverify = name == "--noverify";
    }
}

}  // namespace

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    // Folds ASCII letters only, whatever the locale; other bytes must match exactly.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string_view first_line(std::string_view text) {
    while (!text.empty()) {
        const std::string_view line = trim(take_until(text, '\n'), blanks_and_line_ends);
        if (!line.empty()) return line;
    }
    return {};
}

// "ddcutil 2.2.0-dev" gives the text "2.2.0-dev" and the number 2.2.0; "ddcutil 2.1" gives 2.1.0.
// Without a readable major and minor the text is still returned, with no number; a line that does
// not start with the prefix gives nothing.
std::optional<VersionLine> parse_version_output(std::string_view output) {
    constexpr std::string_view prefix = "ddcutil ";
    const std::string_view line = trim(output.substr(0, output.find('\n')), blanks_and_line_ends);
    if (!line.starts_with(prefix)) return std::nullopt;
    // With no blank after the version the search gives npos, and the count stays so large that
    // substr stops at the end of the line.
    const std::string_view text = line.substr(prefix.size(), line.find_first_of(" \t", prefix.size()) - prefix.size());
    if (text.empty()) return std::nullopt;
    VersionLine version{text, std::nullopt};
    std::string_view rest = text;
    const auto major = take_number(rest);
    if (!major || !rest.starts_with('.')) return version;
    rest.remove_prefix(1);
    const auto minor = take_number(rest);
    if (!minor) return version;
    std::uint32_t patch = 0;
    if (rest.starts_with('.')) {
        rest.remove_prefix(1);
        patch = take_number(rest).value_or(0);
    }
    version.number = DdcutilVersion{*major, *minor, patch};
    return version;
}

// Versions compare field by field as numbers, so 2.2.1 does not verify and 2.10.0 does.
bool verifies_setvcp(const DdcutilVersion& version) { return version.major == 1 || version >= DdcutilVersion{2, 2, 2}; }

// The pointer leads into the step itself and is good only as long as that step is.
const DdcutilVersion* version_number(const DdcutilStep& step) {
    return step.version && step.version->number ? &*step.version->number : nullptr;
}

// The exit status plays no part: a run that ended with an error did start.
bool DdcutilStep::started() const {
    // Over a stream limit, or given up on, it ran: a request starts it too.
    return !run.failure || *run.failure == FailureKind::StdoutStreamTooLong ||
           *run.failure == FailureKind::StderrStreamTooLong || *run.failure == FailureKind::TimedOut;
}

void parse_ddcutil_config(Memory& memory, std::string_view text, DdcutilConfig& config) {
    bool in_our_section = false;
    while (!text.empty()) {
        const std::string_view line = trim(take_until(text, '\n'), blanks_and_line_ends);
        if (line.empty() || line.starts_with('#') || line.starts_with(';') || line.starts_with('*')) continue;
        if (line.starts_with('[')) {
            // Without a closing bracket the rest of the line is taken as the name.
            const std::string_view section = trim(line.substr(1, line.find(']') - 1), " \t");
            in_our_section = equals_ignoring_case(section, "global") || equals_ignoring_case(section, "ddcutil");
            continue;
        }
        // The first of the two signs splits the line, so "options: --sleep-multiplier=.5" splits
        // at the colon and the later equals sign stays in the value.
        const std::size_t separator = line.find_first_of(":=");
        if (!in_our_section || separator == std::string_view::npos) continue;
        const std::string_view key = trim(line.substr(0, separator), " \t");
        if (!equals_ignoring_case(key, "options") && !equals_ignoring_case(key, "option")) continue;
        const std::string_view options = trim(line.substr(separator + 1), " \t");
        config.option_lines.append(memory, options);
        take_options(memory, options, config);
    }
}

const DdcutilConfig* read_ddcutil_config(Memory& memory) {
    auto* config = memory.make<DdcutilConfig>();
    PathBuffer<4095> path;
    const std::string_view config_home = environment("XDG_CONFIG_HOME");
    const std::string_view home = environment("HOME");
    std::string_view directories = environment("XDG_CONFIG_DIRS");
    if (directories.empty()) directories = "/etc/xdg";
    // HOME is used only when XDG_CONFIG_HOME is empty. No home at all, or a path too long for the
    // buffer, leaves no candidate and the search goes on to the directories.
    bool candidate = config_home.empty() ? !home.empty() && path.assign({home, "/.config/ddcutil/ddcutilrc"})
                                         : path.assign({config_home, "/ddcutil/ddcutilrc"}).has_value();
    // Each turn takes one directory off the list: for "/a:/b" first /a, then /b. The first file
    // that exists ends the search, even if it then cannot be read. When the list runs out, the
    // config goes back with its path empty.
    while (!(candidate && path_exists(path.c_str()))) {
        if (directories.empty() || config == nullptr) return config;
        const std::string_view directory = take_until(directories, ':');
        candidate = !directory.empty() && path.assign({directory, "/ddcutil/ddcutilrc"});
    }
    // Copied because the buffer ends with this function.
    config->path = memory.copy(path.view());
    const std::optional<std::string_view> content = read_small_file(memory, path.c_str(), config_limit);
    if (!content) {
        config->unreadable = true;
    } else {
        parse_ddcutil_config(memory, *content, *config);
    }
    return config;
}
