#include "brightness/detect_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "common/clock.hpp"
#include "common/path_buffer.hpp"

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
    DetectCacheState state{.verdict = DetectCacheState::Verdict::cannot_open, .status = {}, .file = Fd()};
    // A link or a FIFO planted at the name must neither redirect nor block us.
    auto opened = open_file(cache_path, O_RDONLY | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    if (!opened) return state;
    // Closed when this returns, unless the cache is to be read.
    Fd file = std::move(*opened);
    state.status = TRY(file_status(file));
    state.verdict = DetectCacheState::Verdict::not_regular;
    if (!S_ISREG(state.status.st_mode)) return state;
    const std::int64_t now_s = TRY(realtime_seconds());
    state.verdict = DetectCacheState::Verdict::stale;
    if (!is_fresh(now_s, state.status.st_mtim.tv_sec)) return state;
    state.verdict = DetectCacheState::Verdict::fresh;
    state.file = std::move(file);
    return state;
}

Result<std::string_view> read_detect_cache(const Fd& file, Arena& arena) {
    char* buffer = TRY(arena.allocate_array<char>(detect_output_limit));
    const std::size_t length = TRY(read_to_end(file.get(), std::span<char>(buffer, detect_output_limit)));
    return std::string_view(buffer, length);
}
