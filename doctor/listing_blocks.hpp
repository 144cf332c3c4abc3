// The blocks of a detect listing as people read them, for the report: a
// block runs from one header line ("Display N", "Invalid display",
// "DDC_disabled", ...) to the next. Which block counts for a request is
// locate_connector_in_listing's to say, not this.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/arena.hpp"
#include "common/failure.hpp"
#include "doctor/arena_list.hpp"

struct ListingBlock {
    std::string_view header;     // trimmed
    std::string_view text;       // the whole block, header included
    std::string_view connector;  // of its first DRM connector line; empty when none
    std::optional<std::uint32_t> bus;
};

// The blocks in order; text before the first header is no block.
Result<ArenaList<ListingBlock>*> split_listing(Arena& arena, std::string_view listing);

// The block whose text holds `line` (a view into the same listing).
const ListingBlock* block_holding(const ArenaList<ListingBlock>& blocks, std::string_view line);

// ddcutil's monitor model id of a block, as --ignore-mmid takes it: the
// maker's code, the model with every byte but letters and digits made '_',
// the product code in decimal ("DEL-DELL_U2415-41144"); empty when the
// block does not say all three.
Result<std::string_view> monitor_model_id(Arena& arena, std::string_view block_text);

// Whether any line of the listing is a DRM connector line.
bool lists_any_connector(std::string_view listing);
