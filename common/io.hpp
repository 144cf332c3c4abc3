// Thin wrappers over the file system calls: each repeats on EINTR (our
// SIGPIPE handler is installed without SA_RESTART) and names its errors
// through the table of its operation.
#pragma once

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
    bool valid() const { return descriptor_ >= 0; }
    // The result of close is never looked at: after close the descriptor is
    // gone whatever it returns, and repeating it could close another file.
    void reset();
    int release() { return std::exchange(descriptor_, -1); }

private:
    int descriptor_ = -1;
};

// openat(AT_FDCWD, ...) with O_CLOEXEC always added.
Result<Fd> open_file(const char* path, int flags, unsigned mode = 0);

// One read call (repeated only on EINTR). Zero bytes requested returns 0
// without a call.
Result<std::size_t> read_once(int descriptor, std::span<char> buffer);

// Reads until end of file into the buffer. Returns the byte count, or
// FileTooBig when the data does not fit the buffer.
Result<std::size_t> read_to_end(int descriptor, std::span<char> buffer);

// Repeats the write call until every byte is out; a short write goes on
// with the rest.
Result<void> write_all(int descriptor, std::string_view bytes);
