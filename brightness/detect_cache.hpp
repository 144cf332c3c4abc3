// The detect cache: the listing of "ddcutil detect" kept for an hour in a
// file of the shared /tmp, and how a request opens, reads and replaces it.
#pragma once

#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/arena.hpp"
#include "common/failure.hpp"
#include "common/io.hpp"

inline constexpr const char* detect_cache_path = "/tmp/ddcutil_detect_cache.txt";
inline constexpr std::int64_t detect_cache_lifetime_s = 3600;
// The listing, from ddcutil or the cache: about 380 bytes a display, so
// room for well over a hundred (monitors, a panel, a dock's phantoms).
inline constexpr std::size_t detect_output_limit = 65536;

// The detect run's arguments; its output is the listing when it exits 0.
inline constexpr std::array<std::string_view, 2> detect_arguments = {"ddcutil", "detect"};

// The cache's age rule: at most an hour old, a time in the future fresh.
bool is_fresh(std::int64_t now_s, std::int64_t modified_s);

// The detect cache as a request finds it. It sits in a directory every
// user can write, so it is opened without following a link and without
// blocking on a FIFO, and used only when it is a regular file.
struct DetectCacheState {
    enum class Verdict { cannot_open, not_regular, stale, fresh };
    Verdict verdict;
    struct stat status;  // every verdict but cannot_open: the opened file's
    Fd file;             // fresh only: open, to be read
};
Result<DetectCacheState> inspect_detect_cache(const char* cache_path);

// A fresh cache's content, at most detect_output_limit bytes (FileTooBig).
Result<std::string_view> read_detect_cache(const Fd& file, Arena& arena);

// Replaces the cache with the listing, atomically: a file beside it,
// created exclusively without following links (0666 before the umask),
// written whole and renamed over the cache's name.
Result<void> write_detect_cache(const char* cache_path, std::string_view listing);
