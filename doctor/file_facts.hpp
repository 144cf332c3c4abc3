// What the doctor reads about files besides what brightness reads: their
// type, owner and mode, an access control list, whether this process may
// read or write them, and small text files read whole. Nothing here
// writes, and nothing follows a link that it is not meant to.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string_view>

#include "common/arena.hpp"
#include "common/failure.hpp"
#include "doctor/arena_list.hpp"

struct FileFacts {
    bool exists = false;
    FailureKind missing = FailureKind::FileNotFound;  // why not, when it does not
    struct stat status {};
    // An access control list with entries beyond the mode's (as udev's
    // "uaccess" tag leaves on a device for the user at the seat).
    bool has_acl = false;
    ArenaList<uid_t>* acl_users = nullptr;  // users the list names
    // Whether this process may open it with `access_mode` (R_OK, W_OK...),
    // and the refusal when it may not.
    bool accessible = false;
    FailureKind refusal = FailureKind::AccessDenied;
};

// lstat (`follow` false: the link itself) or stat, then the ACL and
// faccessat with the effective ids.
Result<FileFacts> inspect_file(Arena& arena, const char* path, bool follow, int access_mode);

// Whether anything stands at the path (a link counts as itself).
bool path_exists(const char* path);

// "regular file", "directory", "symbolic link", "FIFO", ...
std::string_view file_type_name(mode_t mode);

// A regular file's content, at most `limit` bytes: no value when the path
// is not a regular file; FileTooBig past the limit. Opened without
// blocking on a FIFO and without becoming a controlling terminal.
Result<std::optional<std::string_view>> read_small_file(Arena& arena, const char* path, std::size_t limit);

// One read of at most 63 bytes of a sysfs attribute, trimmed of line
// feeds: "connected", "0x030000".
Result<std::string_view> read_attribute(Arena& arena, const char* path);
