// DRM connector names as the kernel writes them into device paths and as
// ddcutil lists them: "card", the card number, "-", then the connector; and
// which of them are internal panels.
#pragma once

#include <optional>
#include <string_view>

// Everything after the first "card", its digits (there may be none) and the
// "-" that must follow them; no value when the first "card" is not followed
// so. Only the first occurrence of "card" is looked at.
constexpr std::optional<std::string_view> text_after_card_prefix(std::string_view text) {
    const std::size_t card = text.find("card");
    if (card == std::string_view::npos) return std::nullopt;
    std::size_t at = card + 4;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at >= text.size() || text[at] != '-') return std::nullopt;
    return text.substr(at + 1);
}

// Internal panels are driven through sysfs; everything else is taken to be
// an external monitor. Both programs dispatch by this one test.
constexpr bool is_internal_panel(std::string_view connector) {
    return connector.starts_with("eDP") || connector.starts_with("LVDS");
}
