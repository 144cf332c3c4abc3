/*
 * Assembles text in an arena buffer that grows as pieces come. Every adder ends in add, which does
 * nothing once the builder is marked as failed, so a chain can run to its end and finish reports
 * the first lack of memory.
 */
#include "doctor/text_builder.hpp"

#include <cstring>

#include "common/decimal.hpp"

TextBuilder& TextBuilder::add(std::string_view text) {
    if (out_of_memory_ || text.empty()) return *this;
    // Written as a subtraction because length_ does not exceed capacity_, while a sum of sizes
    // could wrap.
    if (text.size() > capacity_ - length_) {
        // Grown by doubling; the old room stays in the arena unused.
        std::size_t wanted = capacity_ < 64 ? 64 : capacity_;
        // With 60 of 64 bytes used and 100 to add, 128 leaves 68 and 256 leaves 196, so 256 is
        // taken.
        while (wanted - length_ < text.size()) {
            if (wanted > static_cast<std::size_t>(-1) / 2) {
                out_of_memory_ = true;
                return *this;
            }
            wanted *= 2;
        }
        auto grown = arena_.allocate_array<char>(wanted);
        if (!grown) {
            out_of_memory_ = true;
            return *this;
        }
        if (length_ != 0) std::memcpy(*grown, bytes_, length_);
        bytes_ = *grown;
        capacity_ = wanted;
    }
    std::memcpy(bytes_ + length_, text.data(), text.size());
    length_ += text.size();
    return *this;
}

TextBuilder& TextBuilder::add_number(std::int64_t number) { return add(format_decimal_integer(number).view()); }

std::string_view clip_at_character(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // text[end] is the first byte left out. For "aé" and a limit of 2 that is the second byte of
    // "é", so the cut moves back to 1.
    std::size_t end = limit;
    // Back over continuation bytes (10xxxxxx) to the start of a character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

TextBuilder& TextBuilder::add_clipped(std::string_view text, std::size_t limit) {
    const std::string_view kept = clip_at_character(text, limit);
    add(kept);
    // The mark comes on top of the limit.
    if (kept.size() < text.size()) add("…");
    return *this;
}

TextBuilder& TextBuilder::add_seconds(std::uint64_t nanoseconds) {
    // Adding half a hundredth rounds to the nearest: 1'996'000'000 gives 200 and so "2.00 s".
    const std::uint64_t hundredths = (nanoseconds + 5'000'000) / 10'000'000;
    add(format_decimal_integer(hundredths / 100).view()).add('.');
    const std::uint64_t fraction = hundredths % 100;
    if (fraction < 10) add('0');
    return add(format_decimal_integer(fraction).view()).add(" s");
}

TextBuilder& TextBuilder::add_mode(unsigned mode) {
    char digits[4];
    for (int i = 3; i >= 0; --i) {
        // Fills from the right, three bits a digit; the file type bits above the twelve kept fall
        // away.
        digits[i] = static_cast<char>('0' + (mode & 7));
        mode >>= 3;
    }
    return add(std::string_view(digits, 4));
}

Result<std::string_view> TextBuilder::finish() {
    if (out_of_memory_) return fail(failure_);
    return std::string_view(bytes_ == nullptr ? "" : bytes_, length_);
}

Result<std::string_view> copy_clipped(Arena& arena, std::string_view text, std::size_t limit) {
    TextBuilder builder(arena);
    return builder.add_clipped(text, limit).finish();
}
