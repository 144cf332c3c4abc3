/*
 * Answers questions about one path at a time through stat, getxattr and faccessat, and reads small
 * files into the caller's arena. inspect_file fills a single FileFacts in a fixed order: the
 * status first, then the ACL and the access check, which run only when the status could be had. A
 * path that cannot be examined is therefore an ordinary result carrying its reason, while the two
 * readers return a failed open as an error.
 */
#include "doctor/file_facts.hpp"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "common/io.hpp"
#include "common/os_error.hpp"
#include "common/text.hpp"

namespace {

// The kernel's form of a POSIX ACL in the system.posix_acl_access
// attribute: a version word, then entries of a tag, permissions and an id.
constexpr std::uint32_t acl_version = 2;
// Only entries for a named user or a named group count as an ACL here; the other tags of the
// attribute leave has_acl false.
constexpr std::uint16_t acl_user = 0x02;
constexpr std::uint16_t acl_group = 0x08;

// Sets has_acl and acl_users and reports no failure: an attribute that is absent, too short or of
// another version leaves the defaults.
void read_acl(Arena& arena, const char* path, bool follow, FileFacts& facts) {
    std::array<unsigned char, 1024> buffer;
    ssize_t length = -1;
    do {
        length = follow ? ::getxattr(path, "system.posix_acl_access", buffer.data(), buffer.size())
                        : ::lgetxattr(path, "system.posix_acl_access", buffer.data(), buffer.size());
    } while (length < 0 && errno == EINTR);
    if (length < 0) {
        // ERANGE: more entries than the buffer holds, an ACL all the same.
        facts.has_acl = errno == ERANGE;
        return;
    }
    if (length < 4) return;
    std::uint32_t version = 0;
    std::memcpy(&version, buffer.data(), 4);
    if (version != acl_version) return;
    const auto users = arena.allocate_array<ArenaList<uid_t>>(1);
    if (users) facts.acl_users = new (*users) ArenaList<uid_t>();
    // Each entry takes 8 bytes: the tag at 0, permissions at 2 (not read), the id at 4. A length
    // of 44 gives (44 - 4) / 8 = 5 entries; an incomplete one at the end is ignored.
    for (std::size_t at = 4; at + 8 <= static_cast<std::size_t>(length); at += 8) {
        std::uint16_t tag = 0;
        std::uint32_t id = 0;
        std::memcpy(&tag, buffer.data() + at, 2);
        std::memcpy(&id, buffer.data() + at + 4, 4);
        if (tag == acl_user || tag == acl_group) facts.has_acl = true;
        if (tag == acl_user && facts.acl_users != nullptr) (void)facts.acl_users->append(arena, static_cast<uid_t>(id));
    }
}

}  // namespace

Result<FileFacts> inspect_file(Arena& arena, const char* path, bool follow, int access_mode) {
    FileFacts facts;
    const auto status = repeat_interrupted(OsOperation::open, [&] {
        return follow ? ::stat(path, &facts.status) : ::lstat(path, &facts.status);
    });
    if (!status) {
        facts.missing = status.error();
        return facts;
    }
    facts.exists = true;
    read_acl(arena, path, follow, facts);
    const auto allowed = repeat_interrupted(OsOperation::open, [&] {
        return ::faccessat(AT_FDCWD, path, access_mode, AT_EACCESS | (follow ? 0 : AT_SYMLINK_NOFOLLOW));
    });
    facts.accessible = allowed.has_value();
    if (!allowed) facts.refusal = allowed.error();
    return facts;
}

bool path_exists(const char* path) {
    struct stat status {};
    return repeat_interrupted(OsOperation::open, [&] { return ::lstat(path, &status); }).has_value();
}

std::string_view file_type_name(mode_t mode) {
    if (S_ISREG(mode)) return "regular file";
    if (S_ISDIR(mode)) return "directory";
    if (S_ISLNK(mode)) return "symbolic link";
    if (S_ISFIFO(mode)) return "FIFO";
    if (S_ISSOCK(mode)) return "socket";
    if (S_ISCHR(mode)) return "character device";
    if (S_ISBLK(mode)) return "block device";
    return "file of an unknown type";
}

Result<std::optional<std::string_view>> read_small_file(Arena& arena, const char* path, std::size_t limit) {
    const Fd file = TRY(open_file(path, O_RDONLY | O_NOCTTY | O_NONBLOCK));
    const struct stat status = TRY(file_status(file));
    // The type is asked of the open descriptor, not of the path, so the file checked is the file
    // read.
    if (!S_ISREG(status.st_mode)) return std::optional<std::string_view>();
    char* buffer = TRY(arena.allocate_array<char>(limit));
    const std::size_t length = TRY(read_to_end(file.get(), std::span<char>(buffer, limit)));
    return std::optional<std::string_view>(std::string_view(buffer, length));
}

Result<std::string_view> read_attribute(Arena& arena, const char* path) {
    const Fd file = TRY(open_file(path, O_RDONLY | O_NOCTTY | O_NONBLOCK));
    std::array<char, 63> buffer;
    const std::size_t length = TRY(read_once(file.get(), buffer));
    // The buffer dies with this call, so the trimmed text has to be copied into the arena.
    return arena.copy(trim(std::string_view(buffer.data(), length), line_feed));
}
