// The steps of a "get", in the order brightness takes them, written once
// for brightness and brightness-doctor. A monitor's: the detect cache, the
// listing (the cache's or a detect run's), the connector's block, the
// kernel's word on its bus, then ddcutil's getvcp; a panel's: the backlight
// search, its values, the percentage. Every step that touches the machine,
// and every outcome, goes through the road taken: brightness's own roads
// (MonitorRoad, PanelRoad) act and note nothing; the doctor's record what
// each step met, run ddcutil with a time limit and write nothing.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "brightness/ddcutil.hpp"
#include "brightness/display_lookup.hpp"
#include "brightness/kernel_bus.hpp"
#include "brightness/monitor.hpp"
#include "brightness/panel.hpp"

struct MonitorRoad {
    Arena& arena;
    const char* cache_path = detect_cache_path;
    KernelPaths kernel = {};

    Result<DetectCacheState> inspect_cache() { return inspect_detect_cache(cache_path); }
    Result<std::string_view> read_cache(const DetectCacheState& cache) { return read_detect_cache(cache.file, arena); }
    Result<std::string_view> run(std::span<const std::string_view> argv, std::size_t stdout_limit) {
        return run_ddcutil(arena, argv, stdout_limit);
    }
    Result<void> write_cache(std::string_view listing) { return write_detect_cache(cache_path, listing); }
    KernelBusAnswer ask_kernel(std::string_view drm_connector, std::uint32_t bus) {
        return ask_kernel_about_bus(drm_connector, bus, kernel);
    }
    // The outcomes, for a road that records them.
    void listed(std::string_view /*listing*/, bool /*again*/, const std::optional<ListedDisplay>& /*display*/) {}
    void judged(const ListedDisplay& /*display*/, std::optional<KernelBusAnswer> /*answer*/, bool /*trusted*/, bool /*may*/) {}
};

// The listing and whether it may be taken at its word where the kernel
// cannot confirm it: a detect run of this request's, or a cache file that
// this user or root owns. Any other user can write the cache first.
struct ObtainedListing {
    std::string_view text;
    bool from_this_detect;
    bool trusted;
};

// The cache's listing while it is fresh, else a new detect run's, which
// replaces the cache (even when nothing in it matches: the next hour asks
// no more).
template <class Road>
Result<ObtainedListing> obtain_listing(Road& road) {
    {
        const DetectCacheState cache = TRY(road.inspect_cache());
        if (cache.verdict == DetectCacheState::Verdict::fresh) {
            const uid_t owner = cache.status.st_uid;
            return ObtainedListing{.text = TRY(road.read_cache(cache)),
                                   .from_this_detect = false,
                                   .trusted = owner == 0 || owner == ::geteuid()};
        }
    }
    const std::string_view listing = TRY(road.run(detect_arguments, detect_output_limit));
    TRY(road.write_cache(listing));
    return ObtainedListing{.text = listing, .from_this_detect = true, .trusted = true};
}

// Whether the listed display may be addressed as the listing says: a bus
// the kernel confirms, or (where it is silent, and for a block without a
// bus) a listing that may be taken at its word.
template <class Road>
bool may_address(Road& road, const ListedDisplay& display, bool trusted) {
    std::optional<KernelBusAnswer> answer;
    if (display.i2c_bus) answer = road.ask_kernel(display.drm_connector, *display.i2c_bus);
    const bool may = answer ? *answer == KernelBusAnswer::confirmed || (*answer == KernelBusAnswer::silent && trusted) : trusted;
    road.judged(display, answer, trusted, may);
    return may;
}

template <class Road>
Result<std::optional<ListedDisplay>> look_up_display(std::string_view connector, Road& road) {
    const ObtainedListing listing = TRY(obtain_listing(road));
    const std::optional<ListedDisplay> display = find_display_in_listing(listing.text, connector);
    road.listed(listing.text, false, display);
    if (!display || may_address(road, *display, listing.trusted)) return display;
    // A listing the kernel contradicts, or another user's that it cannot
    // confirm, decides nothing: this request asks ddcutil afresh. The new
    // listing replaces the cache where this user may replace it (another
    // user's file in the sticky /tmp cannot be); it serves this request
    // either way.
    if (listing.from_this_detect) return fail(FailureKind::ListingContradicted);
    const std::string_view fresh = TRY(road.run(detect_arguments, detect_output_limit));
    (void)road.write_cache(fresh);
    const std::optional<ListedDisplay> relocated = find_display_in_listing(fresh, connector);
    road.listed(fresh, true, relocated);
    if (!relocated || may_address(road, *relocated, true)) return relocated;
    return fail(FailureKind::ListingContradicted);
}

template <class Road>
Result<MonitorAddress> address_monitor(std::string_view connector, Road& road) {
    const std::optional<ListedDisplay> display = TRY(look_up_display(connector, road));
    if (!display) return fail(FailureKind::ConnectorNotListed);
    return address_of_listed_display(*display);
}

template <class Road>
Result<std::uint8_t> get_monitor_percent(std::string_view connector, Road& road) {
    const MonitorAddress address = TRY(address_monitor(connector, road));
    return parse_vcp_value(TRY(road.run(getvcp_arguments(address), vcp_output_limit)));
}

struct PanelRoad {
    Arena& arena;
    std::string_view class_directory = backlight_class_directory;

    Result<std::string_view> find_device(std::string_view connector) {
        const std::optional<std::string_view> device = TRY(find_backlight_device(connector, arena, class_directory));
        if (!device) return fail(FailureKind::BacklightDeviceNotFound);
        return *device;
    }
    Result<PanelReading> read_values(std::string_view device) { return read_panel_values(device, class_directory); }
    const Result<std::uint8_t>& percentage(const Result<std::uint8_t>& percent) { return percent; }
};

template <class Road>
Result<std::uint8_t> get_panel_percent(std::string_view connector, Road& road) {
    const std::string_view device = TRY(road.find_device(connector));
    return road.percentage(percent_of_reading(TRY(road.read_values(device))));
}
