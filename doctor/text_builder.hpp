// Text assembled piece by piece in the run's arena. A piece that does not
// fit the memory left marks the builder, and finish() then says so: the
// callers chain their pieces and look at the result once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/arena.hpp"
#include "common/failure.hpp"

class TextBuilder {
public:
    explicit TextBuilder(Arena& arena) : arena_(arena) {}
    TextBuilder(const TextBuilder&) = delete;
    TextBuilder& operator=(const TextBuilder&) = delete;

    TextBuilder& add(std::string_view text);
    TextBuilder& add(char byte) { return add(std::string_view(&byte, 1)); }
    // A piece that may have failed to be made: its failure marks the builder.
    TextBuilder& add_result(const Result<std::string_view>& text) {
        if (!text) {
            out_of_memory_ = true;
            failure_ = text.error();
            return *this;
        }
        return add(*text);
    }
    TextBuilder& add_number(std::int64_t number);
    // At most `limit` bytes of text from outside (a listing, ddcutil's
    // messages, a configuration line), cut at a character's start, with
    // "…" where it was cut.
    TextBuilder& add_clipped(std::string_view text, std::size_t limit);
    // Seconds with two decimals, from nanoseconds: "0.45 s".
    TextBuilder& add_seconds(std::uint64_t nanoseconds);
    // A file mode as ls -l's four octal digits: "0660".
    TextBuilder& add_mode(unsigned mode);

    bool empty() const { return length_ == 0; }
    Result<std::string_view> finish();

private:
    Arena& arena_;
    char* bytes_ = nullptr;
    std::size_t length_ = 0;
    std::size_t capacity_ = 0;
    bool out_of_memory_ = false;
    FailureKind failure_ = FailureKind::OutOfMemory;
};

// The start of `text` that fits `limit` bytes without cutting a UTF-8
// sequence in two (a cut one would show as a broken character).
std::string_view clip_at_character(std::string_view text, std::size_t limit);

// Copies `text` clipped to `limit` into the arena ("…" where cut).
Result<std::string_view> copy_clipped(Arena& arena, std::string_view text, std::size_t limit);
