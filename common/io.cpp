/*
 * Wraps system calls on files, pipes, random bytes and polling so that failures come back as
 * Result values. Apart from close, each call goes as a lambda to repeat_interrupted, which retries
 * it on EINTR and otherwise turns errno into the failure its OsOperation names; TRY hands that
 * failure on at once. New descriptors are made close-on-exec and go straight into an Fd, which
 * then owns them. Reading to the end, writing and filling with random bytes loop, as one call may
 * move fewer bytes than asked.
 */
#include "common/io.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/os_error.hpp"

void Fd::reset() {
    if (descriptor_ >= 0) {
        (void)::close(descriptor_);
        // Makes a second reset, or the destructor after one, do nothing; otherwise it could close
        // an unrelated file that has since been given this number.
        descriptor_ = -1;
    }
}

Result<Pipe> make_pipe() {
    int ends[2];
    TRY(repeat_interrupted(OsOperation::make_descriptor, [&] { return ::pipe2(ends, O_CLOEXEC); }));
    return Pipe{Fd(ends[0]), Fd(ends[1])};
}

Result<void> move_above_standard_streams(Fd& descriptor) {
    if (descriptor.get() > 2) return {};
    const int moved = TRY(repeat_interrupted(OsOperation::make_descriptor,
                                             [&] { return ::fcntl(descriptor.get(), F_DUPFD_CLOEXEC, 3); }));
    // Assigning closes the old number, so it comes after the copy exists; when fcntl fails, the
    // caller's descriptor is unchanged.
    descriptor = Fd(moved);
    return {};
}

Result<Fd> open_file(const char* path, int flags, unsigned mode) {
    const int descriptor =
        TRY(repeat_interrupted(OsOperation::open, [&] { return ::openat(AT_FDCWD, path, flags | O_CLOEXEC, mode); }));
    return Fd(descriptor);
}

Result<std::size_t> read_once(int descriptor, std::span<char> buffer) {
    if (buffer.empty()) return 0;
    const ssize_t count =
        TRY(repeat_interrupted(OsOperation::read, [&] { return ::read(descriptor, buffer.data(), buffer.size()); }));
    return static_cast<std::size_t>(count);
}

Result<std::size_t> read_to_end(int descriptor, std::span<char> buffer) {
    std::size_t length = 0;
    for (;;) {
        // Checked before reading, because read_once returns 0 for an empty span, which would pass
        // for end of file. With a 4-byte buffer, a 4-byte file returns 4 and a fifth byte gives
        // FileTooBig.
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
        const ssize_t count =
            TRY(repeat_interrupted(OsOperation::write, [&] { return ::write(descriptor, bytes.data(), bytes.size()); }));
        if (count == 0) return fail(FailureKind::InputOutput);
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return {};
}

Result<std::size_t> read_link(const char* path, std::span<char> target) {
    const ssize_t length = TRY(repeat_interrupted(
        OsOperation::open, [&] { return ::readlinkat(AT_FDCWD, path, target.data(), target.size()); }));
    // readlinkat cuts without an error and adds no terminator: with 8 bytes, a target of 7 is
    // accepted, one of 8 refused.
    if (static_cast<std::size_t>(length) == target.size()) return fail(FailureKind::NameTooLong);
    return static_cast<std::size_t>(length);
}

Result<void> check_path_exists(const char* path) {
    TRY(repeat_interrupted(OsOperation::open, [&] { return ::access(path, F_OK); }));
    return {};
}

Result<struct stat> file_status(const Fd& file) {
    struct stat status {};
    TRY(repeat_interrupted(OsOperation::generic, [&] { return ::fstat(file.get(), &status); }));
    return status;
}

Result<struct statfs> file_system_status(const char* path) {
    struct statfs status {};
    TRY(repeat_interrupted(OsOperation::generic, [&] { return ::statfs(path, &status); }));
    return status;
}

Result<void> rename_file(const char* from, const char* to) {
    TRY(repeat_interrupted(OsOperation::open, [&] { return ::rename(from, to); }));
    return {};
}

Result<void> remove_file(const char* path) {
    TRY(repeat_interrupted(OsOperation::open, [&] { return ::unlink(path); }));
    return {};
}

Result<void> fill_random(std::span<unsigned char> buffer) {
    while (!buffer.empty()) {
        const ssize_t count = TRY(repeat_interrupted(
            OsOperation::read, [&] { return ::getrandom(buffer.data(), buffer.size(), GRND_NONBLOCK); }));
        // Only the unfilled rest is asked for again; after a failure the buffer may be partly
        // filled.
        buffer = buffer.subspan(static_cast<std::size_t>(count));
    }
    return {};
}

Result<int> poll_descriptors(std::span<pollfd> descriptors, int timeout_ms) {
    return repeat_interrupted(OsOperation::generic,
                              [&] { return ::poll(descriptors.data(), descriptors.size(), timeout_ms); });
}
