// The doctor's reading of a detect listing: where it names a connector and
// why that counts for a request or not, its blocks as people read them (a
// header line, "Display N", "Invalid display", "DDC_disabled", ... to the
// next), and ddcutil's model id of a block.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "brightness/listing_cursor.hpp"
#include "doctor/facts.hpp"
#include "doctor/memory.hpp"

// The line that counts for a request, the first one that does; else the
// first that names the connector without counting, and why not.
ListingStep locate_in_listing(std::string_view listing, std::string_view connector);

struct ListingBlock {
    std::string_view header;  // trimmed
    std::string_view text;    // the whole block, header included
    std::string_view entry;   // its first DRM connector line's card0-DP-1; empty when none
    std::string_view connector;  // DP-1 of that entry
};

// Each block in order, handed to `visit`; text before the first header is
// no block.
template <class Visit>
void for_each_block(std::string_view listing, Visit visit);

// ddcutil's monitor model id of a block, as --ignore-mmid takes it: the
// maker's code, the model with every byte but letters and digits made '_',
// the product code in decimal ("DEL-DELL_U2415-41144"); empty when the
// block does not say all three.
std::string_view monitor_model_id(Memory& memory, std::string_view block);

// The monitor's name of a block ("Model:"), or empty.
std::string_view monitor_model(std::string_view block);

// Whether any line of the listing is a DRM connector line.
bool lists_any_connector(std::string_view listing);

template <class Visit>
void for_each_block(std::string_view listing, Visit visit) {
    ListingBlock block;
    bool open = false;
    for (ListingCursor cursor(listing); const std::optional<ListingLine> line = cursor.next();) {
        if (line->header) {
            if (open) visit(block);
            block = ListingBlock{line->text, line->text, {}, {}};
            open = true;
        }
        if (!open || line->text.empty()) continue;
        block.text = std::string_view(block.header.data(), static_cast<std::size_t>(line->text.data() + line->text.size() - block.header.data()));
        if (block.entry.empty() && line->connector) {
            block.entry = line->drm_connector;
            block.connector = *line->connector;
        }
    }
    if (open) visit(block);
}
