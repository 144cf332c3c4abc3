#include "doctor/listing.hpp"

#include "brightness/connector_name.hpp"
#include "brightness/display_lookup.hpp"
#include "common/text.hpp"

namespace {

// The value after "label:" on a trimmed line, trimmed; no value otherwise.
std::optional<std::string_view> labelled(std::string_view line, std::string_view label) {
    if (!line.starts_with(label)) return std::nullopt;
    return trim(line.substr(label.size()), " \t");
}

// The lines of `text` from the one holding `at` to the next block's header.
std::string_view block_around(std::string_view listing, std::string_view at) {
    if (at.empty()) return {};
    std::size_t start = static_cast<std::size_t>(at.data() - listing.data());
    std::size_t end = start;
    for (std::string_view rest = listing.substr(start); !rest.empty();) {
        const std::string_view raw = take_until(rest, '\n');
        if (end != start && begins_listing_block(trim(raw, blanks_and_line_ends))) break;
        end = rest.empty() ? listing.size() : static_cast<std::size_t>(rest.data() - listing.data());
    }
    return listing.substr(start, end - start);
}

}  // namespace

ListingStep locate_in_listing(std::string_view listing, std::string_view connector) {
    using Verdict = ListingStep::Verdict;
    const ConnectorInListing located = locate_connector_in_listing(listing, connector);
    ListingStep step{.verdict = static_cast<Verdict>(located.verdict), .header = located.header, .line = located.line,
                     .block = block_around(listing, located.header.empty() ? located.line : located.header),
                     .bus = located.block_bus, .display = {}, .entry = {}};
    if (located.display) step.display = located.display->number;
    if (const std::size_t card = located.line.find("card"); card != std::string_view::npos) step.entry = located.line.substr(card);
    return step;
}

std::string_view monitor_model(std::string_view block) {
    while (!block.empty()) {
        if (const auto model = labelled(trim(take_until(block, '\n'), blanks_and_line_ends), "Model:")) return *model;
    }
    return {};
}

std::string_view monitor_model_id(Memory& memory, std::string_view block) {
    std::optional<std::string_view> maker;
    std::optional<std::string_view> product;
    const std::string_view model = monitor_model(block);
    while (!block.empty()) {
        const std::string_view line = trim(take_until(block, '\n'), blanks_and_line_ends);
        if (!maker) maker = labelled(line, "Mfg id:");
        if (!product) product = labelled(line, "Product code:");
    }
    if (!maker || !product) return {};
    const std::string_view code = maker->substr(0, maker->find_first_of(" \t"));
    const std::string_view number = product->substr(0, product->find_first_not_of("0123456789"));
    if (code.empty() || number.empty() || code.size() > 8 || number.size() > 10 || model.size() > 64) return {};
    char text[8 + 1 + 64 + 1 + 10];
    std::size_t length = 0;
    for (const char byte : code) text[length++] = byte;
    text[length++] = '-';
    for (const char byte : model) {
        const bool keep = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
        text[length++] = keep ? byte : '_';
    }
    text[length++] = '-';
    for (const char byte : number) text[length++] = byte;
    return memory.copy(std::string_view(text, length));
}

bool lists_any_connector(std::string_view listing) {
    while (!listing.empty()) {
        if (is_drm_connector_line(take_until(listing, '\n'))) return true;
    }
    return false;
}
