/*
 * Looks at files for the doctor without changing them: their status, access list and whether this
 * process may use them, and the text of small files and attributes. System calls interrupted by a
 * signal are repeated, so a signal is not mistaken for a missing file. Failures come back as facts
 * or as an empty optional, and text that is returned lives in the Memory passed in.
 */
#include "doctor/system_files.hpp"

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
constexpr std::uint16_t acl_user = 0x02;
constexpr std::uint16_t acl_group = 0x08;

void read_acl(Memory& memory, const char* path, bool follow, FileFacts& facts) {
    std::array<unsigned char, 1024> buffer;
    ssize_t length = -1;
    do {
        length = follow ? ::getxattr(path, "system.posix_acl_access", buffer.data(), buffer.size())
                        : ::lgetxattr(path, "system.posix_acl_access", buffer.data(), buffer.size());
    } while (length < 0 && errno == EINTR);
    // ERANGE: more entries than the buffer holds, an access list all the same.
    facts.has_acl = length < 0 && errno == ERANGE;
    std::uint32_t version = 0;
    // No attribute, an unsupported one and an unknown version all end here, with acl_users left as
    // it was.
    if (length < 4 || (std::memcpy(&version, buffer.data(), 4), version != acl_version)) return;
    auto* users = memory.make<List<uid_t>>();
    facts.acl_users = users;
    // Each entry is eight bytes: the tag at 0, permissions at 2, the id at 4. Five entries after
    // the version word make 4 + 5 * 8 = 44 bytes; an incomplete last entry is not read.
    for (std::size_t at = 4; at + 8 <= static_cast<std::size_t>(length); at += 8) {
        std::uint16_t tag = 0;
        std::uint32_t id = 0;
        std::memcpy(&tag, buffer.data() + at, 2);
        std::memcpy(&id, buffer.data() + at + 4, 4);
        // Entries for the owner, the owning group, the mask and others do not count: an access
        // list here means a named user or group.
        facts.has_acl |= tag == acl_user || tag == acl_group;
        if (tag == acl_user && users != nullptr) users->append(memory, static_cast<uid_t>(id));
    }
}

}  // namespace

FileFacts inspect_file(Memory& memory, const char* path, bool follow, int rights) {
    FileFacts facts;
    const auto status = repeat_interrupted(OsOperation::open, [&] {
        return follow ? ::stat(path, &facts.status) : ::lstat(path, &facts.status);
    });
    if (!status) {
        // The reason is kept, so a file that is absent can be told from one that may not be looked
        // at.
        facts.missing = status.error();
        return facts;
    }
    facts.exists = true;
    read_acl(memory, path, follow, facts);
    facts.accessible = repeat_interrupted(OsOperation::open, [&] {
                           // AT_EACCESS asks for the effective ids; the real ones are the default.
                           return ::faccessat(AT_FDCWD, path, rights, AT_EACCESS | (follow ? 0 : AT_SYMLINK_NOFOLLOW));
                       }).has_value();
    return facts;
}

bool path_exists(const char* path) {
    struct stat status {};
    return repeat_interrupted(OsOperation::open, [&] { return ::lstat(path, &status); }).has_value();
}

std::optional<std::string_view> read_small_file(Memory& memory, const char* path, std::size_t limit) {
    const Result<Fd> file = open_file(path, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (!file) return std::nullopt;
    // Asks the open descriptor, not the path, so the type checked is that of the file about to be
    // read.
    const Result<struct stat> status = file_status(*file);
    char* buffer = status && S_ISREG(status->st_mode) ? memory.make_array<char>(limit) : nullptr;
    if (buffer == nullptr) return std::nullopt;
    const Result<std::size_t> length = read_to_end(file->get(), std::span<char>(buffer, limit));
    if (!length) return std::nullopt;
    return std::string_view(buffer, *length);
}

std::optional<std::string_view> read_attribute(Memory& memory, const char* path) {
    const Result<Fd> file = open_file(path, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (!file) return std::nullopt;
    std::array<char, 63> buffer;
    const Result<std::size_t> length = read_once(file->get(), buffer);
    if (!length) return std::nullopt;
    // The buffer ends with this call, so the trimmed text is copied.
    return memory.copy(trim(std::string_view(buffer.data(), *length), line_feed));
}
