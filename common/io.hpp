// Thin wrappers over the system calls on files and descriptors: each repeats
// on EINTR (our signal handlers are installed without SA_RESTART) and names
// its errors through the table of its operation. brightness and sysstats
// make these calls only through here (the clocks are in clock.hpp,
// directory listing in dir_listing.hpp and child processes in
// command_runner.hpp); brightness-doctor also asks a few read-only
// questions of its own in doctor/ (lstat, getxattr, getgroups, access).
#pragma once

#include <poll.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <cstddef>
#include <span>
#include <string_view>
#include <utility>

#include "common/failure.hpp"

// Owns one descriptor and closes it when it goes out of scope, so that every
// file is closed before the operation that opened it returns, on every path.
class Fd {
public:
    Fd() = default;
    explicit Fd(int descriptor) : descriptor_(descriptor) {}
    Fd(Fd&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            descriptor_ = std::exchange(other.descriptor_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return descriptor_; }
    // The result of close is never looked at: after close the descriptor is
    // gone whatever it returns, and repeating it could close another file.
    void reset();

private:
    int descriptor_ = -1;
};

struct Pipe {
    Fd read_end;
    Fd write_end;
};

// pipe2 with both ends close-on-exec.
Result<Pipe> make_pipe();

// Moves a descriptor that sits on 0, 1 or 2 above them (a close-on-exec
// copy from 3 up; the old number is closed), so that putting other
// descriptors on 0, 1 and 2 cannot overwrite it. Higher ones stay.
Result<void> move_above_standard_streams(Fd& descriptor);

// openat(AT_FDCWD, ...) with O_CLOEXEC always added.
Result<Fd> open_file(const char* path, int flags, unsigned mode = 0);

// One read call (repeated only on EINTR). Zero bytes requested returns 0
// without a call.
Result<std::size_t> read_once(int descriptor, std::span<char> buffer);

// Reads until end of file into the buffer. Returns the byte count, or
// FileTooBig when the data does not fit the buffer.
Result<std::size_t> read_to_end(int descriptor, std::span<char> buffer);

// Repeats the write call until every byte is out; a short write goes on
// with the rest. A call that writes nothing of a non-empty piece and
// reports no error would repeat for ever: it is InputOutput, as systemd's
// loop_write treats it.
Result<void> write_all(int descriptor, std::string_view bytes);

// readlinkat(AT_FDCWD, ...) into the buffer: the target's length. A target
// that fills the whole buffer may have been cut: NameTooLong. Errors take
// the open table's names (the call resolves the path as open does).
Result<std::size_t> read_link(const char* path, std::span<char> target);

// access(path, F_OK): whether the path names anything, with the open
// table's names for the reason it does not.
Result<void> check_path_exists(const char* path);

// fstat of an open file.
Result<struct stat> file_status(const Fd& file);

// statfs of the file system that holds the path.
Result<struct statfs> file_system_status(const char* path);

// rename(2); its errors take the open table's names, as it fails in the
// ways an open for creation does.
Result<void> rename_file(const char* from, const char* to);

// unlink(2), with the open table's names.
Result<void> remove_file(const char* path);

// getrandom without blocking: fills the whole buffer from the kernel's
// random source, or fails (WouldBlock early in boot, before it is ready).
Result<void> fill_random(std::span<unsigned char> buffer);

// poll: the number of descriptors with events, 0 when `timeout_ms` (-1:
// no limit) passed first.
Result<int> poll_descriptors(std::span<pollfd> descriptors, int timeout_ms = -1);
