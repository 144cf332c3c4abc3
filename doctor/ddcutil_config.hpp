// ddcutil's own configuration file, which it reads for every caller,
// brightness included: where it is, and the options in it that change what
// a request does (a sleep multiplier, a monitor excluded, verification).
#pragma once

#include <optional>
#include <string_view>

#include "common/arena.hpp"
#include "common/failure.hpp"
#include "doctor/arena_list.hpp"

struct DdcutilConfig {
    std::string_view path;  // empty: none found
    std::optional<FailureKind> unreadable;
    ArenaList<std::string_view> option_lines;  // the values of its options lines
    std::string_view sleep_multiplier;         // the value of --sleep-multiplier, if any
    ArenaList<std::string_view> ignored_models;  // --ignore-mmid values
    bool noverify = false;
};

// The file ddcutil takes: $XDG_CONFIG_HOME/ddcutil/ddcutilrc (or
// ~/.config/...), else the first of $XDG_CONFIG_DIRS (default /etc/xdg).
Result<DdcutilConfig*> read_ddcutil_config(Arena& arena);

// The options of a ddcutilrc text, from its [global] and [ddcutil]
// sections: "options:" (or "options =") lines.
Result<void> parse_ddcutil_config(Arena& arena, std::string_view text, DdcutilConfig& config);
