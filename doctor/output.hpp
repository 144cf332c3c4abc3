// Standard output of the doctor: gathered in a fixed buffer and written
// with the write loop when it fills and at each flush, so that a report
// comes out whole per connector. The first failure of a write is kept and
// ends the run through the error line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/failure.hpp"

class Output {
public:
    explicit Output(int descriptor) : descriptor_(descriptor) {}
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    Output& add(std::string_view bytes);
    Output& add(char byte) { return add(std::string_view(&byte, 1)); }
    Output& add_number(long long number);
    // Text from outside (a listing, a file name, an argument) for a
    // terminal: control bytes, C1 controls and bytes that are not UTF-8
    // are shown as \xNN, so nothing in them can move the cursor or change
    // the terminal.
    Output& add_printable(std::string_view text);
    // A JSON string with its quotes: escapes as RFC 8259 asks (C1 controls
    // too), and bytes that are not UTF-8 as U+FFFD, so that the document is
    // always valid and harmless on a terminal.
    Output& add_json_string(std::string_view text);

    Result<void> flush();

private:
    int descriptor_;
    std::array<char, 4096> buffer_;
    std::size_t used_ = 0;
    std::optional<FailureKind> failure_;
};

// The length of the UTF-8 sequence at the start of `text` when it is a
// valid one (1 to 4), else 0.
std::size_t utf8_sequence_length(std::string_view text);

// The words of one line or hint, put together in a fixed buffer: nothing
// is allocated while a report is rendered. What does not fit is cut, with
// "…" at the end; text from outside is clipped piece by piece well before.
class Paragraph {
public:
    Paragraph() = default;
    Paragraph(const Paragraph&) = delete;
    Paragraph& operator=(const Paragraph&) = delete;

    Paragraph& add(std::string_view text);
    Paragraph& add(char byte) { return add(std::string_view(&byte, 1)); }
    Paragraph& add_number(std::int64_t number);
    // At most `limit` bytes of text from outside (a listing, ddcutil's
    // messages, a file name), cut at a character's start, "…" where cut.
    Paragraph& add_outside(std::string_view text, std::size_t limit = 200);
    // Seconds with two decimals, from nanoseconds: "0.45 s".
    Paragraph& add_seconds(std::uint64_t nanoseconds);
    // A file mode as ls -l's four octal digits: "0660".
    Paragraph& add_mode(unsigned mode);

    std::string_view view() const { return {bytes_.data(), length_}; }
    bool empty() const { return length_ == 0; }

private:
    std::array<char, 2048> bytes_;
    std::size_t length_ = 0;
    bool cut_ = false;
};

// The start of `text` that fits `limit` bytes without cutting a UTF-8
// sequence in two (a cut one would show as a broken character).
std::string_view clip_at_character(std::string_view text, std::size_t limit);
