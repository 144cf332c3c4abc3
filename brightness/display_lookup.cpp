#include "brightness/display_lookup.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "brightness/connector_name.hpp"
#include "brightness/ddcutil.hpp"
#include "brightness/kernel_bus.hpp"
#include "common/clock.hpp"
#include "common/decimal.hpp"
#include "common/io.hpp"
#include "common/path_buffer.hpp"
#include "common/text.hpp"

bool is_fresh(std::int64_t now_s, std::int64_t modified_s) {
    // Any local user can set a time stamp near either end of the 64-bit
    // range on a file in /tmp: an age that does not fit is far in the past
    // (stale) or far in the future (fresh), never undefined arithmetic.
    std::int64_t age = 0;
    if (__builtin_sub_overflow(now_s, modified_s, &age)) return modified_s > now_s;
    return age <= detect_cache_lifetime_s;
}

namespace {

// Sixteen hex digits that another user cannot guess.
void random_suffix(std::array<char, 16>& suffix) {
    std::array<unsigned char, 8> random{};
    if (!fill_random(random)) {
        // Without the kernel's randomness, the name can still not be used
        // against us: it is created exclusively and never followed.
        const std::uint64_t now = monotonic_nanoseconds().value_or(0);
        const auto mixed = now * 0x9E3779B97F4A7C15u ^ static_cast<std::uint64_t>(::getpid()) << 32;
        for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<unsigned char>(mixed >> (8 * i));
    }
    constexpr std::string_view hex = "0123456789abcdef";
    for (std::size_t i = 0; i < random.size(); ++i) {
        suffix[2 * i] = hex[random[i] >> 4];
        suffix[2 * i + 1] = hex[random[i] & 15];
    }
}

}  // namespace

// Two runs at once never see a torn listing, and nothing is ever written
// through a link or into a file another user made.
Result<void> write_detect_cache(const char* cache_path, std::string_view listing) {
    PathBuffer<4095> temporary;
    Fd file;
    for (int attempt = 0;; ++attempt) {
        std::array<char, 16> suffix;
        random_suffix(suffix);
        TRY(temporary.assign({cache_path, ".", std::string_view(suffix.data(), suffix.size())}));
        auto created = open_file(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
        if (created) {
            file = std::move(*created);
            break;
        }
        if (created.error() != FailureKind::PathAlreadyExists || attempt == 3) return fail(created.error());
    }
    Result<void> written = write_all(file.get(), listing);
    file.reset();
    if (written) written = rename_file(temporary.c_str(), cache_path);
    // Whatever failed, no half-made temporary is left behind.
    if (!written) (void)remove_file(temporary.c_str());
    return written;
}

Result<DetectCacheState> inspect_detect_cache(const char* cache_path) {
    DetectCacheState state{.verdict = DetectCacheState::Verdict::cannot_open,
                           .open_failure = FailureKind::Unexpected,
                           .status = {},
                           .now_s = 0,
                           .file = Fd()};
    // A link or a FIFO planted at the name must neither redirect nor block us.
    auto opened = open_file(cache_path, O_RDONLY | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    if (!opened) {
        state.open_failure = opened.error();
        return state;
    }
    // Closed when this returns, unless the cache is to be read.
    Fd file = std::move(*opened);
    state.status = TRY(file_status(file));
    state.verdict = DetectCacheState::Verdict::not_regular;
    if (!S_ISREG(state.status.st_mode)) return state;
    state.now_s = TRY(realtime_seconds());
    state.verdict = DetectCacheState::Verdict::stale;
    if (!is_fresh(state.now_s, state.status.st_mtim.tv_sec)) return state;
    state.verdict = DetectCacheState::Verdict::fresh;
    state.file = std::move(file);
    return state;
}

Result<std::string_view> read_detect_cache(const Fd& file, Arena& arena) {
    char* buffer = TRY(arena.allocate_array<char>(detect_output_limit));
    const std::size_t length = TRY(read_to_end(file.get(), std::span<char>(buffer, detect_output_limit)));
    return std::string_view(buffer, length);
}

bool is_unusable_display_header(std::string_view line) {
    for (const std::string_view header :
         {"Invalid display", "Phantom display", "Removed display", "Busy display", "DDC_disabled"}) {
        if (line.starts_with(header)) return true;
    }
    return false;
}

bool begins_listing_block(std::string_view line) {
    return line.starts_with("Display ") || is_unusable_display_header(line);
}

bool is_drm_connector_line(std::string_view line) {
    return line.find("DRM connector:") != std::string_view::npos || line.find("DRM_connector:") != std::string_view::npos;
}

namespace {

// The listing and whether it may be taken at its word where the kernel
// cannot confirm it: a detect run of this request's, or a cache file that
// this user or root owns. Any other user can write the cache first.
struct ObtainedListing {
    std::string_view text;
    bool from_this_detect;
    bool trusted;
};

// A new detect run's listing, which replaces the cache (even when nothing
// in it matches: the next hour asks no more).
Result<std::string_view> detect_and_cache(const char* cache_path, Arena& arena) {
    const std::string_view listing = TRY(run_ddcutil(arena, detect_arguments, detect_output_limit));
    TRY(write_detect_cache(cache_path, listing));
    return listing;
}

// The cache's listing while it is fresh, else a new detect run's.
Result<ObtainedListing> obtain_listing(const char* cache_path, Arena& arena) {
    {
        const DetectCacheState cache = TRY(inspect_detect_cache(cache_path));
        if (cache.verdict == DetectCacheState::Verdict::fresh) {
            const uid_t owner = cache.status.st_uid;
            return ObtainedListing{.text = TRY(read_detect_cache(cache.file, arena)),
                                   .from_this_detect = false,
                                   .trusted = owner == 0 || owner == ::geteuid()};
        }
    }
    return ObtainedListing{.text = TRY(detect_and_cache(cache_path, arena)), .from_this_detect = true, .trusted = true};
}

// Whether the listed display may be addressed as the listing says: a bus
// the kernel confirms, or (where it is silent, and for a block without a
// bus) a listing that may be taken at its word.
bool may_address(const ConnectorInListing& located, bool trusted, const KernelPaths& kernel) {
    if (!located.display->i2c_bus) return trusted;
    const std::string_view line = located.line;
    const std::string_view drm_connector = line.substr(line.find("card"));
    switch (ask_kernel_about_bus(drm_connector, *located.display->i2c_bus, kernel)) {
        case KernelBusAnswer::confirmed: return true;
        case KernelBusAnswer::contradicted: return false;
        case KernelBusAnswer::silent: return trusted;
    }
    return false;
}

bool names_connector(std::string_view line, std::string_view connector) {
    // The line's connector runs to its end: text after it prevents a match.
    return is_drm_connector_line(line) && text_after_card_prefix(line) == connector;
}

}  // namespace

std::optional<std::uint32_t> parse_i2c_bus_line(std::string_view line) {
    constexpr std::string_view label = "I2C bus:";
    constexpr std::string_view device = "/dev/";
    if (!line.starts_with(label)) return std::nullopt;
    line.remove_prefix(label.size());
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    if (!line.starts_with(device)) return std::nullopt;
    return parse_i2c_bus_name(line.substr(device.size()));
}

std::optional<std::uint32_t> parse_i2c_bus_name(std::string_view name) {
    constexpr std::string_view prefix = "i2c-";
    if (!name.starts_with(prefix)) return std::nullopt;
    const std::string_view digits = name.substr(prefix.size());
    // Digits only: the number parser would also take "+" and "_".
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    const auto bus = parse_unsigned_decimal<std::uint32_t>(digits);
    if (!bus) return std::nullopt;
    return *bus;
}

ConnectorInListing locate_connector_in_listing(std::string_view listing, std::string_view connector) {
    using Verdict = ConnectorInListing::Verdict;
    // The current display; a plain pair, as GCC 12 takes a copy out of an
    // optional<uint8_t> here for a read of uninitialized memory.
    bool has_current = false;
    std::uint8_t current = 0;
    std::optional<std::uint32_t> block_bus;
    std::string_view header;
    ConnectorInListing located{.verdict = Verdict::not_listed, .display = {}, .header = {}, .line = {}, .block_bus = {}};
    // Once the connector is found (or a line that names it without
    // counting), the rest of its block is read for the bus.
    const auto found = [&] { return located.verdict == Verdict::counts; };
    bool reading_uncounted_block = false;
    for (;;) {
        const std::size_t line_end = listing.find('\n');
        const std::string_view line = trim(listing.substr(0, line_end), blanks_and_line_ends);
        bool examine = true;
        const bool display_header = line.starts_with("Display ");
        const bool unusable_header = !display_header && is_unusable_display_header(line);
        if (display_header || unusable_header) {
            if (found()) break;
            if (reading_uncounted_block) {
                located.block_bus = block_bus;
                reading_uncounted_block = false;
            }
            block_bus.reset();
            header = line;
        }
        if (display_header) {
            // A header that does not parse leaves the current display as it
            // was, and the rest of its line is not looked at.
            const auto number = parse_unsigned_decimal<std::uint8_t>(line.substr(8));
            if (number) {
                has_current = true;
                current = *number;
            }
            examine = number.has_value();
        } else if (unusable_header) {
            has_current = false;
        }
        if (!block_bus) block_bus = parse_i2c_bus_line(line);
        if (!found() && names_connector(line, connector)) {
            if (examine && has_current) {
                located = {.verdict = Verdict::counts, .display = ListedDisplay{current, std::nullopt},
                           .header = header, .line = line, .block_bus = {}};
            } else if (located.verdict == Verdict::not_listed) {
                located.verdict = !examine                              ? Verdict::unreadable_header
                                  : is_unusable_display_header(header) ? Verdict::unusable_block
                                                                        : Verdict::no_header;
                located.header = header;
                located.line = line;
                reading_uncounted_block = true;
            }
        }
        if (line_end == std::string_view::npos) break;
        listing.remove_prefix(line_end + 1);
    }
    if (found() || reading_uncounted_block) located.block_bus = block_bus;
    if (found()) located.display->i2c_bus = block_bus;
    return located;
}

std::optional<ListedDisplay> find_display_in_listing(std::string_view listing, std::string_view connector) {
    return locate_connector_in_listing(listing, connector).display;
}

Result<std::optional<ListedDisplay>> lookup_display_number(std::string_view connector, Arena& arena,
                                                           const char* cache_path, const KernelPaths& kernel) {
    const ObtainedListing listing = TRY(obtain_listing(cache_path, arena));
    const ConnectorInListing located = locate_connector_in_listing(listing.text, connector);
    if (!located.display || may_address(located, listing.trusted, kernel)) return located.display;
    // A listing the kernel contradicts, or another user's that it cannot
    // confirm, decides nothing: this request asks ddcutil afresh. The new
    // listing replaces the cache where this user may replace it (another
    // user's file in the sticky /tmp cannot be); it serves this request
    // either way.
    if (listing.from_this_detect) return fail(FailureKind::ListingContradicted);
    const std::string_view fresh = TRY(run_ddcutil(arena, detect_arguments, detect_output_limit));
    (void)write_detect_cache(cache_path, fresh);
    const ConnectorInListing relocated = locate_connector_in_listing(fresh, connector);
    if (!relocated.display || may_address(relocated, true, kernel)) return relocated.display;
    return fail(FailureKind::ListingContradicted);
}
