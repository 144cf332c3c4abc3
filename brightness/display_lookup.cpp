/*
 * Finds a connector's display, either in a given listing by one forward pass, or by handing arena,
 * cache path and kernel paths to look_up_display as one MonitorRoad.
 */
#include "brightness/display_lookup.hpp"

#include "brightness/listing_cursor.hpp"
#include "brightness/request_steps.hpp"

std::optional<ListedDisplay> find_display_in_listing(std::string_view listing, std::string_view connector) {
    std::optional<ListedDisplay> found;
    for (ListingCursor cursor(listing); const std::optional<ListingLine> line = cursor.next();) {
        if (found) {
            // The rest of the block may still name its bus.
            if (line->header) break;
            // Each later line overwrites the bus, so the value at the block's last line stands;
            // connectors are no longer compared, so the first match wins.
            found->i2c_bus = line->block_bus;
        } else if (line->display && line->connector == connector) {
            found = ListedDisplay{*line->display, line->block_bus, line->drm_connector};
        }
    }
    return found;
}

Result<std::optional<ListedDisplay>> lookup_display_number(std::string_view connector, Arena& arena,
                                                           const char* cache_path, const KernelPaths& kernel) {
    MonitorRoad road{.arena = arena, .cache_path = cache_path, .kernel = kernel};
    return look_up_display(connector, road);
}
