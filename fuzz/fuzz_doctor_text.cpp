// brightness-doctor's readings of outside text (a planted cache, ddcutil's
// output, a configuration file) and its renderings of them. Beside "no
// crash on any bytes", two properties that can fail:
// - on listings built from the input (headers valid and not, blocks of no
//   display, connector lines of two cards, bus lines, CR LF, junk) and on
//   the raw input, the doctor's own reading agrees with the line
//   brightness locates: the doctor's verdict is "counts" exactly when
//   find_display_in_listing finds the connector, with the same display
//   number, bus and card; the doctor's block of that line is the block
//   for_each_block gives, headed as the doctor says, and its text holds
//   the line; a line that does not count is never credited a display;
// - both renderings stay valid UTF-8 without a control byte.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "brightness/display_lookup.hpp"
#include "common/arena.hpp"
#include "doctor/gather.hpp"
#include "doctor/output.hpp"

namespace {

// The bytes a rendering wrote, from a memory file rewound for each input.
std::string render(void (*write)(Output&, std::string_view), std::string_view text) {
    static const int file = ::memfd_create("rendered", 0);
    if (file < 0 || ::ftruncate(file, 0) != 0 || ::lseek(file, 0, SEEK_SET) != 0) std::abort();
    {
        Output out(file);
        write(out, text);
        if (!out.flush()) std::abort();
    }
    std::string bytes(static_cast<std::size_t>(::lseek(file, 0, SEEK_CUR)), '\0');
    if (::pread(file, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) std::abort();
    return bytes;
}

void require_harmless(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t length = utf8_sequence_length(bytes);
        if (length == 0) std::abort();
        const auto lead = static_cast<unsigned char>(bytes[0]);
        if (lead < 0x20 || lead == 0x7F) std::abort();
        if (length == 2 && lead == 0xC2 && static_cast<unsigned char>(bytes[1]) < 0xA0) std::abort();
        bytes.remove_prefix(length);
    }
}

// A listing made of the input, two bytes a line: which kind of line, and a
// number for it.
std::string generated_listing(std::string_view input) {
    constexpr std::string_view connectors[] = {"DP-1", "DP-2", "HDMI-A-1", "DP-1 x"};
    constexpr std::string_view unusable[] = {"Invalid display", "Phantom display", "Removed display", "Busy display",
                                             "DDC_disabled"};
    std::string listing;
    for (std::size_t at = 0; at + 1 < input.size(); at += 2) {
        const auto kind = static_cast<unsigned char>(input[at]);
        const auto number = static_cast<unsigned char>(input[at + 1]);
        switch (kind % 9) {
            case 0: listing += "Display " + std::to_string(number % 4 == 0 ? 250 + number : number % 12); break;
            case 1: listing += unusable[number % 5]; break;
            case 2:
                listing += "   DRM connector:           card" + std::to_string(number % 3) + "-";
                listing += connectors[(number / 3) % 4];
                break;
            case 3: listing += "   DRM_connector: card-" + std::string(connectors[number % 3]); break;
            case 4: listing += "   I2C bus:  /dev/i2c-" + std::to_string(number % 9); break;
            case 5: listing += number % 2 ? "Display x" : "Display 3 DRM connector: card0-DP-1"; break;
            case 6: listing += "   EDID synopsis: card" + std::to_string(number); break;
            case 7: listing += number % 2 ? "\t \r" : ""; break;
            default: listing += "   Model:                SIM MODEL"; break;
        }
        listing += kind & 0x80 ? "\r\n" : "\n";
    }
    return listing;
}

// The doctor's reading of where the listing names the connector against
// brightness's own.
void require_agreement(std::string_view listing, std::string_view connector) {
    const ListingStep located = locate_in_listing(listing, connector);
    const std::optional<ListedDisplay> found = find_display_in_listing(listing, connector);
    if ((located.verdict == ListingStep::Verdict::counts) != found.has_value()) std::abort();
    if (located.display.has_value() != found.has_value()) std::abort();
    if (found && (*located.display != found->number || located.bus != found->i2c_bus ||
                  located.entry != found->drm_connector || !located.line.ends_with(connector))) {
        std::abort();
    }
    if (located.verdict == ListingStep::Verdict::not_listed) return;
    // The block that holds the doctor's line is the one it says.
    bool held = false;
    for_each_block(listing, [&](const ListingBlock& block) {
        const char* start = block.text.data();
        if (located.line.data() < start || located.line.data() >= start + block.text.size()) return;
        held = true;
        if (block.header != located.header) std::abort();
        if (located.block.data() != start) std::abort();
    });
    // A line outside every block is one before the first header.
    if (!held && !located.header.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string listing = generated_listing(text);
    for (const std::string_view connector : {"DP-1", "DP-2", "HDMI-A-1", ""}) {
        require_agreement(listing, connector);
        require_agreement(text, connector);
    }
    Arena arena;
    Memory memory(arena);
    for_each_block(text, [&](const ListingBlock& block) { (void)monitor_model_id(memory, block.text); });
    (void)parse_version_output(text);
    DdcutilConfig config;
    parse_ddcutil_config(memory, text, config);
    const std::string json = render([](Output& out, std::string_view t) { out.add_json_string(t); }, text);
    if (json.size() < 2 || json.front() != '"' || json.back() != '"') std::abort();
    require_harmless(json);
    require_harmless(render([](Output& out, std::string_view t) { out.add_printable(t); }, text));
    return 0;
}
