// Small byte-string helpers.
#pragma once

#include <string_view>

constexpr bool is_one_of(char byte, std::string_view set) {
    for (const char member : set)
        if (byte == member) return true;
    return false;
}

// Drops every byte of `set` from the start, then from the end, of `text`.
// Plain loops: the sets hold one to four bytes, and string_view's
// find_first_not_of would search the set once per byte of the text.
constexpr std::string_view trim(std::string_view text, std::string_view set) {
    std::size_t first = 0;
    while (first < text.size() && is_one_of(text[first], set)) ++first;
    std::size_t last = text.size();
    while (last > first && is_one_of(text[last - 1], set)) --last;
    return text.substr(first, last - first);
}

// The piece of `rest` before the first `separator` (all of it when there is
// none); `rest` moves past that separator. Empty pieces are kept: a loop
// `while (!rest.empty())` sees every piece but an empty last one.
constexpr std::string_view take_until(std::string_view& rest, char separator) {
    const std::size_t end = rest.find(separator);
    const std::string_view piece = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return piece;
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
