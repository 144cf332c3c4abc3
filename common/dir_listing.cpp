/*
 * Lists a directory by fetching records from the kernel a buffer at a time and handing them out
 * singly. open() must succeed before next() is called; it also resets the position, so one object
 * can list again. next() refills buffer_ only once offset_ has reached filled_, and returns an
 * empty optional at the end.
 */
#include "common/dir_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/os_error.hpp"

namespace {

// The kernel's record layout for getdents64.
struct LinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

}  // namespace

Result<void> DirListing::open(const char* path) {
    directory_ = TRY(open_file(path, O_RDONLY | O_DIRECTORY));
    filled_ = offset_ = 0;
    ended_ = false;
    return {};
}

Result<std::optional<DirEntry>> DirListing::next() {
    for (;;) {
        if (offset_ >= filled_) {
            // Once the end has been seen, further calls answer from here without another system
            // call.
            if (ended_) return std::optional<DirEntry>();
            const long count = TRY(repeat_interrupted(OsOperation::list, [&] {
                const long result = ::syscall(SYS_getdents64, directory_.get(), buffer_.data(), buffer_.size());
                // A directory removed while it is listed simply has no more entries.
                return result < 0 && errno == ENOENT ? 0L : result;
            }));
            if (count == 0) {
                ended_ = true;
                continue;
            }
            filled_ = static_cast<std::size_t>(count);
            offset_ = 0;
        }
        const auto* record = reinterpret_cast<const LinuxDirent64*>(buffer_.data() + offset_);
        // Records vary in length, so d_reclen, not the struct's size, leads to the next one.
        offset_ += record->d_reclen;
        const std::string_view name(record->d_name, std::strlen(record->d_name));
        if (name == "." || name == "..") continue;
        return std::optional<DirEntry>(DirEntry{name, record->d_type});
    }
}
