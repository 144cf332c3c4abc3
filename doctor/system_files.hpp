// What the doctor reads about files besides what brightness reads: their
// type, owner and mode, an access control list, whether this process may
// open them, and small text files read whole. Nothing here writes, and
// nothing follows a link that it is not meant to.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "doctor/facts.hpp"
#include "doctor/memory.hpp"

// lstat (`follow` false: a link itself) or stat, the access list, then
// faccessat with the effective ids for `rights` (R_OK, W_OK, ...).
FileFacts inspect_file(Memory& memory, const char* path, bool follow, int rights);

// Whether anything stands at the path (a link counts as itself).
bool path_exists(const char* path);

// A regular file's content, at most `limit` bytes; none when it is not a
// regular file, cannot be read or is longer. Opened without blocking on a
// FIFO and without becoming a controlling terminal.
std::optional<std::string_view> read_small_file(Memory& memory, const char* path, std::size_t limit);

// One read of at most 63 bytes of a sysfs attribute, trimmed of line
// feeds: "connected", "0x030000"; none when it cannot be read.
std::optional<std::string_view> read_attribute(Memory& memory, const char* path);
