// Whether brightness could write the detect cache now, told without
// writing: write_detect_cache creates a file beside the cache, writes the
// listing into it and renames it over the cache's name, and each of those
// can be refused for reasons that are there to be read.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/failure.hpp"

struct CacheWriteForecast {
    std::optional<FailureKind> refusal;  // none: the write would succeed
    enum class Reason {
        none,
        directory_not_writable,  // the directory of the cache (AccessDenied)
        no_inodes,               // no file can be created there (NoSpaceLeft)
        no_space,                // the listing does not fit (NoSpaceLeft)
        file_size_limit,         // RLIMIT_FSIZE below the listing (FileTooBig)
        another_users_entry,     // sticky directory, the name is another's (AccessDenied)
        directory_at_name,       // a directory stands at the name (IsDir)
    } reason = Reason::none;
    uid_t owner = 0;                   // another_users_entry: whose it is
    std::uint64_t available_bytes = 0;  // no_space: what is left
    std::uint64_t limit_bytes = 0;      // file_size_limit: the limit
};

CacheWriteForecast forecast_cache_write(const char* cache_path, std::size_t listing_size);
