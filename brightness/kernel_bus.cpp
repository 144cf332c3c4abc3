#include "brightness/kernel_bus.hpp"

#include <fcntl.h>

#include <array>

#include "brightness/connector_name.hpp"
#include "brightness/listing_cursor.hpp"
#include "common/decimal.hpp"
#include "common/dir_listing.hpp"
#include "common/io.hpp"
#include "common/path_buffer.hpp"
#include "common/text.hpp"

namespace {

using SysfsPath = PathBuffer<512>;
using LinkTarget = std::array<char, 4096>;

std::string_view last_component(std::string_view path) {
    return path.substr(path.rfind('/') + 1);  // npos + 1 is 0: the whole text
}

// The name a link's target ends in ("i2c-6" of "../../../i2c-6"); empty when
// there is no such link.
std::string_view link_target_name(const SysfsPath& link, LinkTarget& target) {
    const Result<std::size_t> length = read_link(link.c_str(), target);
    if (!length) return {};
    return last_component(std::string_view(target.data(), *length));
}

// Whether the named directory holds a child "i2c-N" for any N: a
// connector's AUX channel adapter.
bool has_aux_adapter(const SysfsPath& connector_directory) {
    DirListing listing;
    if (!listing.open(connector_directory.c_str())) return false;
    for (;;) {
        const auto entry = listing.next();
        if (!entry || !*entry) return false;
        if (parse_i2c_bus_name((*entry)->name)) return true;
    }
}

// Whether any connector's "ddc" link names the adapter.
bool adapter_is_a_connectors_ddc(const KernelPaths& paths, std::string_view adapter) {
    SysfsPath path;
    if (!path.assign({paths.drm_class})) return false;
    DirListing listing;
    if (!listing.open(path.c_str())) return false;
    LinkTarget target;
    for (;;) {
        const auto entry = listing.next();
        if (!entry || !*entry) return false;
        const std::string_view name = (*entry)->name;
        if (!text_after_card_prefix(name)) continue;  // card0, version: not connectors
        if (!path.assign({paths.drm_class, "/", name, "/ddc"})) continue;
        if (link_target_name(path, target) == adapter) return true;
    }
}

// The bus that the connector does not claim: it must not belong to another
// connector, and must be a display adapter's: its parent is the graphics
// card (PCI class 0x03: VGA, 3D or other display controller). No adapter of
// that number at all leaves nothing to reach, and nothing to say.
KernelBusAnswer judge_unclaimed_bus(const KernelPaths& paths, std::string_view adapter) {
    SysfsPath path;
    if (!path.assign({paths.i2c_devices, "/", adapter})) return KernelBusAnswer::contradicted;
    LinkTarget target;
    const Result<std::size_t> length = read_link(path.c_str(), target);
    if (!length) return KernelBusAnswer::silent;
    // ../../../devices/pci0000:00/0000:00:1f.4/i2c-9: the parent is the
    // directory the adapter sits in.
    const std::string_view device_path(target.data(), *length);
    const std::size_t slash = device_path.rfind('/');
    if (slash == std::string_view::npos) return KernelBusAnswer::contradicted;
    const std::string_view parent = device_path.substr(0, slash);
    if (text_after_card_prefix(last_component(parent))) return KernelBusAnswer::contradicted;  // another's AUX
    if (!path.assign({paths.i2c_devices, "/", parent, "/class"})) return KernelBusAnswer::contradicted;
    auto file = open_file(path.c_str(), O_RDONLY);
    if (!file) return KernelBusAnswer::contradicted;
    std::array<char, 32> buffer;
    const Result<std::size_t> read = read_once(file->get(), buffer);
    if (!read || !trim(std::string_view(buffer.data(), *read), line_feed).starts_with("0x03"))
        return KernelBusAnswer::contradicted;
    if (adapter_is_a_connectors_ddc(paths, adapter)) return KernelBusAnswer::contradicted;
    return KernelBusAnswer::silent;
}

}  // namespace

KernelBusAnswer ask_kernel_about_bus(std::string_view drm_connector, std::uint32_t bus, const KernelPaths& paths) {
    // The kernel names connectors card<N>-<type>-<index>: a name that could
    // leave the class directory is not one of them.
    if (!text_after_card_prefix(drm_connector) || drm_connector.find('/') != std::string_view::npos ||
        drm_connector.starts_with(".."))
        return KernelBusAnswer::contradicted;
    const DecimalText number = format_decimal_integer(bus);
    std::array<char, 16> adapter_bytes{};
    const std::string_view prefix = "i2c-";
    prefix.copy(adapter_bytes.data(), prefix.size());
    number.view().copy(adapter_bytes.data() + prefix.size(), number.view().size());
    const std::string_view adapter(adapter_bytes.data(), prefix.size() + number.view().size());

    // One call confirms the usual case: the AUX channel first where the
    // connector is a DisplayPort one, else the ddc link.
    const std::string_view type = *text_after_card_prefix(drm_connector);
    const bool display_port = type.starts_with("DP-") || type.starts_with("eDP-");
    SysfsPath aux;
    SysfsPath ddc_link;
    if (!aux.assign({paths.drm_class, "/", drm_connector, "/", adapter}) ||
        !ddc_link.assign({paths.drm_class, "/", drm_connector, "/ddc"}))
        return KernelBusAnswer::contradicted;
    if (display_port && check_path_exists(aux.c_str())) return KernelBusAnswer::confirmed;
    LinkTarget target;
    const std::string_view ddc = link_target_name(ddc_link, target);
    if (ddc == adapter) return KernelBusAnswer::confirmed;
    if (!ddc.empty()) return KernelBusAnswer::contradicted;
    if (!display_port && check_path_exists(aux.c_str())) return KernelBusAnswer::confirmed;
    SysfsPath path;
    if (!path.assign({paths.drm_class, "/", drm_connector})) return KernelBusAnswer::contradicted;
    if (!check_path_exists(path.c_str())) return KernelBusAnswer::contradicted;  // no such connector now
    if (has_aux_adapter(path)) return KernelBusAnswer::contradicted;
    return judge_unclaimed_bus(paths, adapter);
}
