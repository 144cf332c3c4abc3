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

// The next token of `rest` between runs of separator bytes (no empty
// tokens); `rest` moves past it. Empty at the end. A plain loop: the
// separator sets are tiny and these run in every cycle of sysstats.
template <class IsSeparator>
constexpr std::string_view next_token(std::string_view& rest, IsSeparator is_separator) {
    std::size_t start = 0;
    while (start < rest.size() && is_separator(rest[start])) ++start;
    std::size_t end = start;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    const std::string_view token(rest.data() + start, end - start);
    rest = std::string_view(rest.data() + end, rest.size() - end);
    return token;
}

// starts_with and ends_with as plain byte loops: for the short constant
// affixes of sysfs names the compiler unrolls them, where string_view's
// versions call memcmp for a three-way result.
constexpr bool has_prefix(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (text[i] != prefix[i]) return false;
    return true;
}

constexpr bool has_suffix(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    return has_prefix(text.substr(text.size() - suffix.size()), suffix);
}
