/*
 * Reads a detect listing as text, walking its lines with ListingCursor to find the one that
 * decides for a connector, and picking labelled values out of a single block. Positions are kept
 * as pointers into the listing, so the views in a located step are good only while that buffer
 * lives. The model id is the exception: it is put together in a local buffer and copied into the
 * run's memory.
 */
#include "doctor/listing.hpp"

#include "common/text.hpp"

namespace {

// The value after "label:" on a trimmed line, trimmed; no value otherwise.
std::optional<std::string_view> labelled(std::string_view line, std::string_view label) {
    if (!line.starts_with(label)) return std::nullopt;
    return trim(line.substr(label.size()), " \t");
}

}  // namespace

ListingStep locate_in_listing(std::string_view listing, std::string_view connector) {
    using Verdict = ListingStep::Verdict;
    ListingStep located;
    std::string_view header;
    const char* block_start = listing.data();
    bool found = false;
    bool extending = false;  // in the block of the line located so far
    // The first line that counts wins; else the first that names the
    // connector. Either way the rest of its block is read for the bus.
    for (ListingCursor cursor(listing); const std::optional<ListingLine> line = cursor.next();) {
        if (line->header) {
            if (found) break;
            extending = false;
            header = line->text;
            block_start = line->text.data();
        }
        // From the block's header to the end of this line, by pointer arithmetic, which holds only
        // because each line is a view into the same listing.
        const std::string_view block(block_start, static_cast<std::size_t>(line->text.data() + line->text.size() - block_start));
        // The block grows only up to its last line with text, so blank lines that trail it stay
        // out, while the bus is taken from each line because it may be named below the connector.
        if (extending) {
            located.bus = line->block_bus;
            if (!line->text.empty()) located.block = block;
        }
        // A line that names no connector holds no value here, and that differs from every name,
        // even an empty one.
        if (found || line->connector != connector) continue;
        const bool unreadable = line->header && line->text.starts_with("Display ") && !line->display;
        const Verdict verdict = line->display                                      ? Verdict::counts
                                : unreadable                                       ? Verdict::unreadable_header
                                : header.empty() || header.starts_with("Display ") ? Verdict::no_header
                                                                                   : Verdict::unusable_block;
        // A line that does not count never replaces an earlier one; a line that counts does, even
        // from a later block.
        if (located.verdict != Verdict::not_listed && verdict != Verdict::counts) continue;
        located = ListingStep{.verdict = verdict, .header = header, .line = line->text, .block = block,
                              .bus = line->block_bus, .display = line->display, .entry = line->drm_connector};
        extending = true;
        found = verdict == Verdict::counts;
    }
    return located;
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
    // Read first, because the loop below consumes `block`.
    const std::string_view model = monitor_model(block);
    while (!block.empty()) {
        const std::string_view line = trim(take_until(block, '\n'), blanks_and_line_ends);
        if (!maker) maker = labelled(line, "Mfg id:");
        if (!product) product = labelled(line, "Product code:");
    }
    if (!maker || !product) return {};
    // The code ends at the first blank and the number at the first byte that is no digit: "DEL -
    // Dell" gives "DEL", "41144 (0xa0b8)" gives "41144".
    const std::string_view code = maker->substr(0, maker->find_first_of(" \t"));
    const std::string_view number = product->substr(0, product->find_first_not_of("0123456789"));
    // These limits are what keeps the unchecked writes below inside `text`: 8 + 1 + 64 + 1 + 10
    // bytes.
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
    for (ListingCursor cursor(listing); const std::optional<ListingLine> line = cursor.next();) {
        if (line->connector) return true;
    }
    return false;
}
