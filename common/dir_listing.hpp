// Lists a directory with getdents64 into a fixed buffer: no opendir, no
// allocation, and the directory is closed when the listing goes out of scope.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "common/failure.hpp"
#include "common/io.hpp"

struct DirEntry {
    std::string_view name;
    unsigned char type;  // DT_LNK, DT_REG, ..., DT_UNKNOWN as the listing reports it
};

class DirListing {
public:
    // Opens the directory read-only, close-on-exec, refusing anything else.
    // The listing is filled in place: it holds a buffer too large to move.
    Result<void> open(const char* path);

    // The next entry other than "." and "..", or no value at the end. The
    // name stays valid until the next call.
    Result<std::optional<DirEntry>> next();

private:
    Fd directory_;
    // Large enough that a sysfs class directory is listed in one call.
    alignas(8) std::array<char, 4096> buffer_;
    std::size_t filled_ = 0;
    std::size_t offset_ = 0;
    bool ended_ = false;
};
