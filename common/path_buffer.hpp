// A path built from pieces in a fixed buffer, always NUL-terminated for the
// system calls. A path longer than its capacity is NoSpaceLeft.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "common/failure.hpp"

template <std::size_t Capacity>
class PathBuffer {
public:
    PathBuffer() { bytes_[0] = '\0'; }

    // Replaces the contents with the pieces joined, nothing added between.
    Result<void> assign(std::initializer_list<std::string_view> pieces) {
        length_ = 0;
        bytes_[0] = '\0';
        return append(pieces);
    }

    Result<void> append(std::initializer_list<std::string_view> pieces) {
        std::size_t total = length_;
        for (const std::string_view piece : pieces) total += piece.size();
        if (total > Capacity) return fail(FailureKind::NoSpaceLeft);
        for (const std::string_view piece : pieces) {
            piece.copy(bytes_.data() + length_, piece.size());
            length_ += piece.size();
        }
        bytes_[length_] = '\0';
        return {};
    }

    const char* c_str() const { return bytes_.data(); }
    std::string_view view() const { return {bytes_.data(), length_}; }

private:
    std::array<char, Capacity + 1> bytes_;  // one more for the terminator
    std::size_t length_ = 0;
};
