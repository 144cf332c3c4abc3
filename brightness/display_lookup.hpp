// Maps a DRM connector name to the monitor as ddcutil lists it (the I2C
// bus of its block, by which requests address it, and ddcutil's display
// number), from the listing of "ddcutil detect", kept for an hour in the
// detect cache.
#pragma once

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "brightness/kernel_bus.hpp"
#include "common/arena.hpp"
#include "common/failure.hpp"
#include "common/io.hpp"

inline constexpr const char* detect_cache_path = "/tmp/ddcutil_detect_cache.txt";
inline constexpr std::int64_t detect_cache_lifetime_s = 3600;
// The listing, from ddcutil or the cache: about 380 bytes a display, so
// room for well over a hundred (monitors, a panel, a dock's phantoms).
inline constexpr std::size_t detect_output_limit = 65536;

// A monitor as the listing names it: ddcutil's display number, and the I2C
// bus of its block (/dev/i2c-N) when the block names one. The number is a
// fact about the moment of the detect run (ddcutil numbers only the monitors
// that answered then), the bus stays with its connector: requests address
// the bus whenever there is one.
struct ListedDisplay {
    std::uint8_t number;
    std::optional<std::uint32_t> i2c_bus;
    bool operator==(const ListedDisplay&) const = default;
};

// The listed display of the connector; no value when the listing has none.
// The cache is used while it is a regular file at most an hour old;
// otherwise "ddcutil detect" runs and its output replaces the cache. The
// listing decides only what the kernel confirms (the connector's bus) or,
// where the kernel says nothing, what this user or root listed; otherwise
// a new detect run decides, and ListingContradicted when even that one is
// contradicted. The steps below, in this order.
Result<std::optional<ListedDisplay>> lookup_display_number(std::string_view connector, Arena& arena,
                                                           const char* cache_path = detect_cache_path,
                                                           const KernelPaths& kernel = KernelPaths());

// The cache's age rule: at most an hour old, a time in the future fresh.
bool is_fresh(std::int64_t now_s, std::int64_t modified_s);

// The detect cache as a lookup finds it. The cache sits in a directory
// every user can write, so it is opened without following a link and
// without blocking on a FIFO, and used only when it is a regular file.
struct DetectCacheState {
    enum class Verdict { cannot_open, not_regular, stale, fresh };
    Verdict verdict;
    FailureKind open_failure;  // cannot_open: why
    struct stat status;        // every other verdict: the opened file's
    std::int64_t now_s;        // stale and fresh: the clock the age was taken from
    Fd file;                   // fresh only: open, to be read
};
Result<DetectCacheState> inspect_detect_cache(const char* cache_path);

// A fresh cache's content, at most detect_output_limit bytes (FileTooBig).
Result<std::string_view> read_detect_cache(const Fd& file, Arena& arena);

// The detect run's arguments; its output is the listing when it exits 0.
inline constexpr std::array<std::string_view, 2> detect_arguments = {"ddcutil", "detect"};

// Replaces the cache with the listing, atomically: a file beside it,
// created exclusively without following links (0666 before the umask),
// written whole and renamed over the cache's name.
Result<void> write_detect_cache(const char* cache_path, std::string_view listing);

// The "Display N" block whose DRM connector line ends in
// card<digits>-<connector>, with the bus its "I2C bus: /dev/i2c-B" line
// names (anywhere in the block: from its header to the next). Blocks headed
// "Invalid display", "Phantom display", "Removed display", "Busy display" or
// "DDC_disabled" (a monitor the user excluded) have no number: their
// connectors never match, and are never credited to the display listed
// before them.
std::optional<ListedDisplay> find_display_in_listing(std::string_view listing, std::string_view connector);

// Where the listing names the connector, and whether that counts.
struct ConnectorInListing {
    enum class Verdict {
        counts,             // in a block with a usable number: `display`
        unusable_block,     // its block is headed "Invalid display", "DDC_disabled", ...
        no_header,          // no valid "Display N" header before it
        unreadable_header,  // on a "Display" header line whose number does not read
        not_listed,         // no DRM connector line names it
    };
    Verdict verdict;
    std::optional<ListedDisplay> display;  // counts only
    std::string_view header;               // the header of its block; empty when there is none
    std::string_view line;                 // the DRM connector line, trimmed
    std::optional<std::uint32_t> block_bus;
};
// The line that counts, the first one that does; else the first line that
// names the connector without counting. find_display_in_listing is its
// `display`.
ConnectorInListing locate_connector_in_listing(std::string_view listing, std::string_view connector);

// Whether a trimmed line heads a block that names no usable display.
bool is_unusable_display_header(std::string_view line);

// Whether a trimmed line begins a block of the listing: a "Display " line
// (its number valid or not) or a header of a block that names no display.
bool begins_listing_block(std::string_view line);

// Whether a line is a DRM connector line ("DRM connector:", or
// "DRM_connector:" as ddcutil spells it from 2.2.1 on).
bool is_drm_connector_line(std::string_view line);

// The bus of a trimmed "I2C bus:  /dev/i2c-B" line: blanks between, nothing
// but the decimal digits of B after "/dev/i2c-".
std::optional<std::uint32_t> parse_i2c_bus_line(std::string_view line);

// The B of "i2c-B" as /dev and sysfs name a bus: decimal digits only.
std::optional<std::uint32_t> parse_i2c_bus_name(std::string_view name);
