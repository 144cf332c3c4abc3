/*
 * Finds the connector nearest to a mistyped name by comparing increasingly loose forms of both.
 * The asked name is trimmed once and its dashes made plain; each connector is then tried against
 * those forms, and the compact forms are built only when the stricter comparisons have failed. The
 * helpers return views into buffers that the caller owns, so each form still in use needs its own
 * buffer.
 */
#include "doctor/names.hpp"

#include <array>

#include "brightness/connector_name.hpp"
#include "common/text.hpp"

namespace {

// Room for the forms compared; a longer name is near nothing.
using Form = std::array<char, 64>;

// Every dash that Unicode draws like '-' (U+2010 to U+2015, the minus sign
// U+2212, the small and full-width hyphen-minus) as '-'.
std::string_view with_plain_dashes(std::string_view text, Form& form) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < text.size() && length < form.size(); ++i) {
        const std::string_view rest = text.substr(i);
        // Each dash listed takes three bytes. Both sides of the range test are plain char, so it
        // holds whether char is signed or not.
        const bool dash = (rest.starts_with("\xe2\x80") && rest.size() > 2 && rest[2] >= '\x90' && rest[2] <= '\x95') ||
                          rest.starts_with("\xe2\x88\x92") || rest.starts_with("\xef\xb9\xa3") || rest.starts_with("\xef\xbc\x8d");
        form[length++] = dash ? '-' : text[i];
        // Skips two bytes here and the third by the loop's own step.
        if (dash) i += 2;
    }
    return {form.data(), length};
}

// Lower case, without dashes, underscores and blanks, "hdmia" as "hdmi".
std::string_view compact(std::string_view text, Form& form) {
    std::size_t length = 0;
    for (const char byte : text) {
        if (byte == '-' || byte == '_' || byte == ' ' || length == form.size()) continue;
        form[length++] = byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + 32) : byte;
        // Tested as each byte lands, so the "a" goes as soon as it completes the word: "HDMI-A-1"
        // and "HDMI-1" both end as "hdmi1".
        if (length >= 5 && std::string_view(form.data() + length - 5, 5) == "hdmia") --length;
    }
    return {form.data(), length};
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

NameSuggestion suggest_connector(const List<DrmConnector>& connectors, std::string_view asked) {
    Form plain;
    Form asked_compact;
    Form name_compact;
    const std::string_view trimmed = trim(asked, blanks_and_line_ends);
    const std::string_view dashes = with_plain_dashes(trimmed, plain);
    const std::optional<std::string_view> without_card = text_after_card_prefix(trimmed);
    // The closest kind of slip wins, whichever connector it is.
    NameSuggestion best;
    for (const DrmConnector& connector : connectors) {
        const std::string_view name = connector.name;
        // Strictest comparison first, since a name equal in one form often matches the looser ones
        // too. A name typed exactly also gives blanks.
        const NameSlip slip = name == trimmed                                          ? NameSlip::blanks
                              : name == dashes                                         ? NameSlip::dash_look_alike
                              : equal_ignoring_case(name, dashes)                      ? NameSlip::letter_case
                              : trimmed.starts_with("card") && without_card == name    ? NameSlip::card_prefix
                              : compact(name, name_compact) == compact(dashes, asked_compact) ? NameSlip::close
                                                                                        : NameSlip::none;
        // Relies on NameSlip listing closer slips first; on a tie the earlier connector stays.
        if (slip != NameSlip::none && (best.slip == NameSlip::none || slip < best.slip)) best = {&connector, slip};
    }
    return best;
}
