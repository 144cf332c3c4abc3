/*
 * Cuts the text of a detect listing into blocks and draws single details out of it. split_listing
 * walks the lines once: a header line opens a block, and each later line extends that block and
 * may supply its bus or connector. A block's header and text are views into the listing, not
 * copies, so the listing must outlive the blocks; block_holding depends on this, since it compares
 * addresses and not content.
 */
#include "doctor/listing_blocks.hpp"

#include <new>

#include "brightness/connector_name.hpp"
#include "brightness/display_lookup.hpp"
#include "common/text.hpp"
#include "doctor/text_builder.hpp"

namespace {

// The value after "label:" on a trimmed line, trimmed; no value otherwise.
std::optional<std::string_view> labelled(std::string_view line, std::string_view label) {
    if (!line.starts_with(label)) return std::nullopt;
    return trim(line.substr(label.size()), " \t");
}

}  // namespace

Result<ArenaList<ListingBlock>*> split_listing(Arena& arena, std::string_view listing) {
    auto* blocks = new (TRY(arena.allocate_array<ArenaList<ListingBlock>>(1))) ArenaList<ListingBlock>();
    ListingBlock* current = nullptr;
    const char* const base = listing.data();
    std::string_view rest = listing;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view raw = rest.substr(0, end);
        const std::string_view line = trim(raw, blanks_and_line_ends);
        const std::size_t line_start = static_cast<std::size_t>(raw.data() - base);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // The offset just past this line's feed, or the end of the listing when the last line has
        // none. The value of end counts from line_start: a line starting at 10 whose feed is 5
        // bytes on ends at 16.
        const std::size_t line_end = end == std::string_view::npos ? listing.size() : line_start + end + 1;
        if (begins_listing_block(line)) {
            current = TRY(blocks->append(arena, ListingBlock{line, listing.substr(line_start, line_end - line_start), {}, {}}));
            continue;
        }
        if (current == nullptr) continue;
        // The block keeps its start and is stretched to the end of this line, so its text stays
        // one unbroken view with blank lines and line ends included.
        current->text = listing.substr(static_cast<std::size_t>(current->text.data() - base),
                                       line_end - static_cast<std::size_t>(current->text.data() - base));
        // The first bus line and the first connector line of a block win; later ones change
        // nothing.
        if (!current->bus) current->bus = parse_i2c_bus_line(line);
        if (current->connector.empty() && is_drm_connector_line(line)) {
            if (const auto connector = text_after_card_prefix(line)) current->connector = *connector;
        }
    }
    return blocks;
}

const ListingBlock* block_holding(const ArenaList<ListingBlock>& blocks, std::string_view line) {
    for (const ListingBlock& block : blocks) {
        if (line.data() >= block.text.data() && line.data() < block.text.data() + block.text.size()) return &block;
    }
    return nullptr;
}

Result<std::string_view> monitor_model_id(Arena& arena, std::string_view block_text) {
    std::optional<std::string_view> maker;
    std::optional<std::string_view> model;
    std::optional<std::string_view> product;
    while (!block_text.empty()) {
        const std::string_view line = trim(take_until(block_text, '\n'), blanks_and_line_ends);
        if (!maker) maker = labelled(line, "Mfg id:");
        if (!model) model = labelled(line, "Model:");
        if (!product) product = labelled(line, "Product code:");
    }
    if (!maker || !model || !product) return std::string_view();
    // The maker ends at the first blank and the product code at the first byte that is no digit:
    // "ABC - Some Maker" gives "ABC", and "41144  (0xa0b8)" gives "41144".
    const std::string_view code = maker->substr(0, maker->find_first_of(" \t"));
    const std::string_view number = product->substr(0, product->find_first_not_of("0123456789"));
    // A part that is empty or longer than its limit gives an empty id, as a missing label does,
    // and not an error.
    if (code.empty() || number.empty() || code.size() > 8 || number.size() > 10 || model->size() > 64) return std::string_view();
    TextBuilder text(arena);
    text.add(code).add('-');
    for (const char byte : *model) {
        const bool keep = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
        text.add(keep ? byte : '_');
    }
    return text.add('-').add(number).finish();
}

bool lists_any_connector(std::string_view listing) {
    while (!listing.empty()) {
        if (is_drm_connector_line(take_until(listing, '\n'))) return true;
    }
    return false;
}
