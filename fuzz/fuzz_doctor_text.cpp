// brightness-doctor's readings of outside text (a planted cache, ddcutil's
// output, a configuration file) and its renderings of them: no crash on
// any bytes; the richer parse of the listing agrees with brightness's own;
// and both renderings stay valid UTF-8 without a control byte.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "brightness/display_lookup.hpp"
#include "common/arena.hpp"
#include "doctor/ddcutil_config.hpp"
#include "doctor/ddcutil_probe.hpp"
#include "doctor/listing_blocks.hpp"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const std::string_view connector : {"DP-1", "HDMI-A-1", ""}) {
        const ConnectorInListing located = locate_connector_in_listing(text, connector);
        if (located.display != find_display_in_listing(text, connector)) std::abort();
        if (located.display.has_value() != (located.verdict == ConnectorInListing::Verdict::counts)) std::abort();
        if (located.display && located.display->i2c_bus != located.block_bus) std::abort();
    }
    Arena arena;
    if (const auto blocks = split_listing(arena, text)) {
        for (const ListingBlock& block : **blocks) (void)monitor_model_id(arena, block.text);
    }
    (void)parse_version_output(text);
    DdcutilConfig config;
    (void)parse_ddcutil_config(arena, text, config);
    const std::string json = render([](Output& out, std::string_view t) { out.add_json_string(t); }, text);
    if (json.size() < 2 || json.front() != '"' || json.back() != '"') std::abort();
    require_harmless(json);
    require_harmless(render([](Output& out, std::string_view t) { out.add_printable(t); }, text));
    return 0;
}
