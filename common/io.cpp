#include "common/io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/os_error.hpp"

void Fd::reset() {
    if (descriptor_ >= 0) {
        (void)::close(descriptor_);
        descriptor_ = -1;
    }
}

Result<Fd> open_file(const char* path, int flags, unsigned mode) {
    for (;;) {
        const int descriptor = ::openat(AT_FDCWD, path, flags | O_CLOEXEC, mode);
        if (descriptor >= 0) return Fd(descriptor);
        if (auto failure = failure_from_os_error(OsOperation::open, errno)) return fail(*failure);
    }
}

Result<std::size_t> read_once(int descriptor, std::span<char> buffer) {
    if (buffer.empty()) return 0;
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer.data(), buffer.size());
        if (count >= 0) return static_cast<std::size_t>(count);
        if (auto failure = failure_from_os_error(OsOperation::read, errno)) return fail(*failure);
    }
}

Result<std::size_t> read_to_end(int descriptor, std::span<char> buffer) {
    std::size_t length = 0;
    for (;;) {
        if (length == buffer.size()) {
            // Full: one more byte tells a file of exactly this size from a
            // longer one.
            char probe = 0;
            const std::size_t extra = TRY(read_once(descriptor, std::span<char>(&probe, 1)));
            if (extra != 0) return fail(FailureKind::FileTooBig);
            return length;
        }
        const std::size_t count = TRY(read_once(descriptor, buffer.subspan(length)));
        if (count == 0) return length;
        length += count;
    }
}

Result<void> write_all(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(descriptor, bytes.data(), bytes.size());
        if (count >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(count));
            continue;
        }
        if (auto failure = failure_from_os_error(OsOperation::write, errno)) return fail(*failure);
    }
    return {};
}
