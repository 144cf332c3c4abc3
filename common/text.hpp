// Small byte-string helpers.
#pragma once

#include <string_view>

// Drops every byte of `set` from the start, then from the end, of `text`.
constexpr std::string_view trim(std::string_view text, std::string_view set) {
    const std::size_t first = text.find_first_not_of(set);
    if (first == std::string_view::npos) return text.substr(text.size());
    const std::size_t last = text.find_last_not_of(set);
    return text.substr(first, last - first + 1);
}

inline constexpr std::string_view line_feed = "\n";
inline constexpr std::string_view blanks_and_line_ends = " \t\r\n";
