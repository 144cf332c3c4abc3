/*
 * Puts report text together in two fixed buffers. Output passes its bytes on to a descriptor and
 * escapes outside text for a terminal or for JSON, with utf8_sequence_length deciding what counts
 * as a character. Paragraph keeps its words in memory and cuts them when full. Adding to an Output
 * reports no error, so a caller learns of a failed write from flush, which it must also call at
 * the end to get the last bytes out.
 */
#include "doctor/output.hpp"

#include <cstring>

#include "common/decimal.hpp"
#include "common/io.hpp"

namespace {

constexpr std::string_view hex_digits = "0123456789abcdef";

}  // namespace

std::size_t utf8_sequence_length(std::string_view text) {
    if (text.empty()) return 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned minimum = 0;
    unsigned code = 0;
    // C0 and C1 could only start overlong forms, so they are no lead bytes here.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, minimum = 0x80, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, minimum = 0x800, code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, minimum = 0x10000, code = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        // Each continuation byte brings six bits: E2 80 A6 goes from 0x2 to 0x80 to 0x2026.
        code = code << 6 | (byte(i) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if (code < minimum || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
    return length;
}

Output& Output::add(std::string_view bytes) {
    while (!bytes.empty()) {
        // Flushes only when another byte needs the room, so text that exactly fills the buffer
        // stays in it. After a failed write the rest is dropped.
        if (used_ == buffer_.size() && !flush()) {
            return *this;
        }
        const std::size_t room = std::min(bytes.size(), buffer_.size() - used_);
        std::memcpy(buffer_.data() + used_, bytes.data(), room);
        used_ += room;
        bytes.remove_prefix(room);
    }
    return *this;
}

Output& Output::add_number(long long number) { return add(format_decimal_integer(static_cast<std::int64_t>(number)).view()); }

Output& Output::add_printable(std::string_view text) {
    while (!text.empty()) {
        const std::size_t length = utf8_sequence_length(text);
        const auto lead = static_cast<unsigned char>(text[0]);
        // C2 80 to C2 9F encode U+0080 to U+009F, valid UTF-8 that a terminal may still obey.
        const bool c1_control = length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0;
        if (length == 0 || c1_control || lead < 0x20 || lead == 0x7F) {
            // An invalid sequence gives up one byte only, so reading resumes at the very next one;
            // a C1 control shows both of its bytes, as \xc2\x9b.
            const std::size_t shown = length == 0 ? 1 : length;
            for (std::size_t i = 0; i < shown; ++i) {
                const auto value = static_cast<unsigned char>(text[i]);
                add("\\x").add(hex_digits[value >> 4]).add(hex_digits[value & 15]);
            }
            text.remove_prefix(shown);
            continue;
        }
        add(text.substr(0, length));
        text.remove_prefix(length);
    }
    return *this;
}

Output& Output::add_json_string(std::string_view text) {
    add('"');
    while (!text.empty()) {
        const std::size_t length = utf8_sequence_length(text);
        if (length == 0) {
            add("\\ufffd");
            text.remove_prefix(1);
            continue;
        }
        const auto lead = static_cast<unsigned char>(text[0]);
        if (lead == '"') {
            add("\\\"");
        } else if (lead == '\\') {
            add("\\\\");
        } else if (lead == '\n') {
            add("\\n");
        } else if (lead == '\t') {
            add("\\t");
        } else if (lead < 0x20 || lead == 0x7F) {
            add("\\u00").add(hex_digits[lead >> 4]).add(hex_digits[lead & 15]);
        } else if (length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0) {
            // C1 controls may stand raw in JSON, but a terminal that shows
            // the document (jq, a log) would act on them.
            const auto code = static_cast<unsigned char>(text[1]);
            add("\\u00").add(hex_digits[code >> 4]).add(hex_digits[code & 15]);
        } else {
            add(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return add('"');
}

Result<void> Output::flush() {
    // Once a write has failed nothing more is written, so the output never goes on after a gap.
    if (failure_) return fail(*failure_);
    const Result<void> written = write_all(descriptor_, std::string_view(buffer_.data(), used_));
    used_ = 0;
    if (!written) failure_ = written.error();
    return written;
}

std::string_view clip_at_character(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    // Back over continuation bytes (10xxxxxx) to the start of a character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

Paragraph& Paragraph::add(std::string_view text) {
    constexpr std::string_view ellipsis = "…";
    if (cut_) return *this;
    // Room for the ellipsis is held back at every call, so length_ stays at or below 2045 until
    // the cut and the subtraction cannot wrap.
    if (text.size() > bytes_.size() - ellipsis.size() - length_) {
        text = clip_at_character(text, bytes_.size() - ellipsis.size() - length_);
        cut_ = true;
    }
    // An empty view may carry a null pointer, which memcpy must not get.
    if (!text.empty()) std::memcpy(bytes_.data() + length_, text.data(), text.size());
    length_ += text.size();
    // Runs once at most: later calls return at the top, which keeps the ellipsis last.
    if (cut_) {
        std::memcpy(bytes_.data() + length_, ellipsis.data(), ellipsis.size());
        length_ += ellipsis.size();
    }
    return *this;
}

Paragraph& Paragraph::add_number(std::int64_t number) { return add(format_decimal_integer(number).view()); }

Paragraph& Paragraph::add_outside(std::string_view text, std::size_t limit) {
    const std::string_view kept = clip_at_character(text, limit);
    add(kept);
    // If the paragraph itself was cut while adding the kept part, this add does nothing, so there
    // are never two ellipses in a row.
    return kept.size() < text.size() ? add("…") : *this;
}

Paragraph& Paragraph::add_seconds(std::uint64_t nanoseconds) {
    // Rounds to the nearest hundredth before splitting, so a carry reaches the seconds:
    // 995,000,000 ns gives 100 hundredths and "1.00 s".
    const std::uint64_t hundredths = (nanoseconds + 5'000'000) / 10'000'000;
    add_number(static_cast<std::int64_t>(hundredths / 100)).add(hundredths % 100 < 10 ? ".0" : ".");
    return add_number(static_cast<std::int64_t>(hundredths % 100)).add(" s");
}

Paragraph& Paragraph::add_mode(unsigned mode) {
    char digits[4];
    // Fills from the right, three bits a digit, and drops what lies above twelve bits, such as the
    // file type: 0100660 gives "0660".
    for (int i = 3; i >= 0; --i, mode >>= 3) digits[i] = static_cast<char>('0' + (mode & 7));
    return add(std::string_view(digits, 4));
}
