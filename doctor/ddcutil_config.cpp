/*
 * Finds the ddcutilrc that applies and gathers its options into one DdcutilConfig in the arena.
 * read_ddcutil_config tries the candidate paths in order and reads the first that exists;
 * parse_ddcutil_config picks the options lines out of its text, and take_options splits each into
 * tokens. Lists grow with each line, while for the sleep multiplier and verification the last
 * mention wins. A file that is missing or cannot be read is noted in the config, not returned as a
 * failure.
 */
#include "doctor/ddcutil_config.hpp"

#include <cstdlib>
#include <new>

#include "common/path_buffer.hpp"
#include "common/text.hpp"
#include "doctor/file_facts.hpp"
#include "doctor/text_builder.hpp"

namespace {

constexpr std::size_t config_limit = 64 * 1024;
constexpr std::size_t shown_limit = 200;

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds ASCII letters only, whatever the locale: 'A' (65) becomes 'a' (97).
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string_view environment(const char* name) {
    // An unset variable and an empty one look the same to callers.
    const char* value = std::getenv(name);
    return value == nullptr ? std::string_view() : std::string_view(value);
}

// Unknown options are skipped without taking a value. In "--other 3 --noverify" the "3" comes up
// as a token of its own, matches no name and is dropped.
Result<void> take_options(Arena& arena, std::string_view options, DdcutilConfig& config) {
    std::string_view rest = options;
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    for (std::string_view token = next_token(rest, blank); !token.empty(); token = next_token(rest, blank)) {
        // "--name value" or "--name=value".
        const std::size_t equals = token.find('=');
        const std::string_view name = token.substr(0, equals);
        // Called only for options that take a value, because it may move rest past the next token.
        const auto value = [&]() -> std::string_view {
            if (equals != std::string_view::npos) return token.substr(equals + 1);
            std::string_view lookahead = rest;
            const std::string_view next = next_token(lookahead, blank);
            // The next token is another option, so rest stays put and the loop still sees it:
            // "--sleep-multiplier --noverify" gives an empty multiplier and sets noverify.
            if (next.starts_with("--")) return {};
            rest = lookahead;
            return next;
        };
        if (name == "--sleep-multiplier") {
            config.sleep_multiplier = TRY(copy_clipped(arena, value(), shown_limit));
        } else if (name == "--ignore-mmid") {
            TRY(config.ignored_models.append(arena, copy_clipped(arena, value(), shown_limit)));
        } else if (name == "--noverify") {
            config.noverify = true;
        } else if (name == "--verify") {
            config.noverify = false;
        }
    }
    return {};
}

}  // namespace

Result<void> parse_ddcutil_config(Arena& arena, std::string_view text, DdcutilConfig& config) {
    bool in_our_section = false;
    while (!text.empty()) {
        const std::string_view line = trim(take_until(text, '\n'), blanks_and_line_ends);
        if (line.empty() || line.starts_with('#') || line.starts_with(';') || line.starts_with('*')) continue;
        if (line.starts_with('[')) {
            // For "[global]" the bracket is at 7, so 6 bytes from index 1 are taken. With no
            // closing bracket the count is huge and substr takes the rest of the line.
            const std::string_view section = trim(line.substr(1, line.find(']') - 1), " \t");
            in_our_section = equals_ignoring_case(section, "global") || equals_ignoring_case(section, "ddcutil");
            continue;
        }
        if (!in_our_section) continue;
        // Only the first separator splits: in "options: --sleep-multiplier=.5" that is the colon,
        // and the later '=' stays in the value.
        const std::size_t separator = line.find_first_of(":=");
        if (separator == std::string_view::npos) continue;
        const std::string_view key = trim(line.substr(0, separator), " \t");
        if (!equals_ignoring_case(key, "options") && !equals_ignoring_case(key, "option")) continue;
        const std::string_view options = trim(line.substr(separator + 1), " \t");
        // The limit applies to the stored copy; take_options gets the whole value, so options
        // further along still count.
        TRY(config.option_lines.append(arena, copy_clipped(arena, options, shown_limit)));
        TRY(take_options(arena, options, config));
    }
    return {};
}

Result<DdcutilConfig*> read_ddcutil_config(Arena& arena) {
    // Built in place, because the lists cannot be copied: an empty one points at its own head.
    auto* config = new (TRY(arena.allocate_array<DdcutilConfig>(1))) DdcutilConfig();
    PathBuffer<4095> path;
    const std::string_view config_home = environment("XDG_CONFIG_HOME");
    const std::string_view home = environment("HOME");
    std::string_view directories = environment("XDG_CONFIG_DIRS");
    if (directories.empty()) directories = "/etc/xdg";
    // HOME is used only when XDG_CONFIG_HOME is empty, not when the file is absent there.
    bool candidate = config_home.empty() ? !home.empty() && path.assign({home, "/.config/ddcutil/ddcutilrc"})
                                         : path.assign({config_home, "/ddcutil/ddcutilrc"}).has_value();
    for (;;) {
        // Tested before the check for remaining directories, or the last one would never be looked
        // at. With "/a:/b" the order is home, /a, /b, then a config with an empty path. Empty
        // entries and paths too long for the buffer are passed over.
        if (candidate && path_exists(path.c_str())) break;
        if (directories.empty()) return config;
        const std::string_view directory = take_until(directories, ':');
        candidate = !directory.empty() && path.assign({directory, "/ddcutil/ddcutilrc"});
    }
    // Set before the read, so a file that cannot be read is still named.
    config->path = TRY(copy_clipped(arena, path.view(), 4096));
    const auto content = read_small_file(arena, path.c_str(), config_limit);
    if (!content) {
        config->unreadable = content.error();
    } else if (!*content) {
        config->unreadable = FailureKind::InvalidArgument;  // not a regular file
    } else {
        TRY(parse_ddcutil_config(arena, **content, *config));
    }
    return config;
}
