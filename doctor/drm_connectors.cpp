/*
 * Reads sysfs to list the display connectors and the I2C buses. Both list functions gather entries
 * in a scratch list, sort them in an array and append the results to a list in the arena. A
 * connector is given its bus by bus_of_connector, and a bus is marked by is_display_adapter, which
 * climbs the device tree. A directory that cannot be opened gives an empty list; running out of
 * arena fails the call.
 */
#include "doctor/drm_connectors.hpp"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <array>

#include "brightness/connector_name.hpp"
#include "brightness/display_lookup.hpp"
#include "common/decimal.hpp"
#include "common/dir_listing.hpp"
#include "common/io.hpp"
#include "common/path_buffer.hpp"
#include "doctor/file_facts.hpp"

namespace {

using SysfsPath = PathBuffer<4095>;

// An HDMI or DVI connector links to its DDC adapter ("ddc"); a DisplayPort
// connector holds its own AUX channel's adapter as a subdirectory.
std::optional<std::uint32_t> bus_of_connector(std::string_view class_directory, std::string_view entry) {
    SysfsPath path;
    if (!path.assign({class_directory, "/", entry, "/ddc"})) return std::nullopt;
    std::array<char, 4096> target;
    if (const auto length = read_link(path.c_str(), target)) {
        const std::string_view link(target.data(), *length);
        // Only the link's last component counts: "../../i2c-4" leaves "i2c-4". Without a slash,
        // npos + 1 wraps to 0 and the whole link is used. Once the link is read its answer is
        // final, and the subdirectories are not searched.
        return parse_i2c_bus_name(link.substr(link.rfind('/') + 1));
    }
    if (!path.assign({class_directory, "/", entry})) return std::nullopt;
    DirListing listing;
    if (!listing.open(path.c_str())) return std::nullopt;
    for (;;) {
        const auto next = listing.next();
        // The end of the listing and a read error both mean no bus.
        if (!next || !*next) return std::nullopt;
        if (const auto bus = parse_i2c_bus_name((*next)->name)) return bus;
    }
}

// Follows the bus's sysfs node up to the device that has a PCI class.
bool is_display_adapter(Arena& arena, std::uint32_t bus) {
    SysfsPath path;
    if (!path.assign({"/sys/class/i2c-dev/i2c-", format_decimal_integer(bus).view()})) return false;
    // The class entry is itself a symbolic link, normally relative. Opening it and reading the
    // descriptor's link under /proc gives the full resolved path, which the walk below needs.
    const auto node = open_file(path.c_str(), O_PATH | O_DIRECTORY);
    if (!node) return false;
    SysfsPath link;
    if (!link.assign({"/proc/self/fd/", format_decimal_integer(node->get()).view()})) return false;
    std::array<char, 4096> resolved;
    const auto length = read_link(link.c_str(), resolved);
    if (!length) return false;
    std::string_view directory(resolved.data(), *length);
    // Drops one component per round, from ".../0000:00:02.0/i2c-4" to ".../0000:00:02.0", until a
    // class attribute can be read. The slash at the end of the prefix stops the walk at
    // /sys/devices itself, and 32 rounds bound it.
    for (int depth = 0; depth < 32 && directory.starts_with("/sys/devices/"); ++depth) {
        if (!path.assign({directory, "/class"})) return false;
        // The nearest class decides. PCI base class 03 is display controllers, so "0x030000"
        // matches and an SMBus controller's "0x0c0500" does not.
        if (const auto pci_class = read_attribute(arena, path.c_str())) return pci_class->starts_with("0x03");
        directory = directory.substr(0, directory.rfind('/'));
    }
    return false;
}

}  // namespace

Result<ArenaList<DrmConnector>*> list_drm_connectors(Arena& arena, std::string_view class_directory) {
    auto* connectors = new (TRY(arena.allocate_array<ArenaList<DrmConnector>>(1))) ArenaList<DrmConnector>();
    SysfsPath path;
    TRY(path.assign({class_directory}));
    DirListing listing;
    if (!listing.open(path.c_str())) return connectors;
    // Gathered first, then sorted: the listing's order is the file system's.
    ArenaList<DrmConnector> found;
    for (;;) {
        const auto next = listing.next();
        // A read error ends the gathering like the end does, and what was found so far is kept.
        if (!next || !*next) break;
        const std::string_view entry = (*next)->name;
        const auto name = text_after_card_prefix(entry);
        if (!name || name->empty() || !entry.starts_with("card")) continue;
        DrmConnector connector{.entry = TRY(arena.copy(entry)), .name = {}, .status = {}, .bus = {}};
        // The name is the tail of the entry, cut again here so that it points into the arena copy
        // and not into the listing's entry.
        connector.name = connector.entry.substr(connector.entry.size() - name->size());
        TRY(found.append(arena, connector));
    }
    DrmConnector* sorted = TRY(arena.allocate_array<DrmConnector>(found.size()));
    std::size_t count = 0;
    for (const DrmConnector& connector : found) sorted[count++] = connector;
    // Puts equal names side by side, which the duplicate check below relies on. Entries compare as
    // text, so card10 comes before card2.
    std::sort(sorted, sorted + count, [](const DrmConnector& a, const DrmConnector& b) {
        return a.name != b.name ? a.name < b.name : a.entry < b.entry;
    });
    for (std::size_t i = 0; i < count; ++i) {
        DrmConnector& connector = sorted[i];
        // One connector per name: of card0-DP-1 and card1-DP-1 only the first is kept. Status and
        // bus are read after this, for kept ones only.
        if (i > 0 && sorted[i - 1].name == connector.name) continue;
        TRY(path.assign({class_directory, "/", connector.entry, "/status"}));
        // Without a readable status the field stays empty.
        if (const auto status = read_attribute(arena, path.c_str())) connector.status = *status;
        connector.bus = bus_of_connector(class_directory, connector.entry);
        TRY(connectors->append(arena, connector));
    }
    return connectors;
}

const DrmConnector* find_drm_connector(const ArenaList<DrmConnector>& connectors, std::string_view name) {
    for (const DrmConnector& connector : connectors) {
        // Names must match exactly, case included. The pointer is into the list's own node, so it
        // lasts as long as the arena's memory.
        if (connector.name == name) return &connector;
    }
    return nullptr;
}

// Either sign is enough, as a driver built into the kernel need not appear under /sys/module.
bool is_i2c_dev_loaded() { return path_exists("/sys/module/i2c_dev") || path_exists("/sys/class/i2c-dev"); }

Result<ArenaList<I2cBus>*> list_i2c_buses(Arena& arena) {
    auto* buses = new (TRY(arena.allocate_array<ArenaList<I2cBus>>(1))) ArenaList<I2cBus>();
    DirListing listing;
    if (!listing.open("/sys/class/i2c-dev")) return buses;
    ArenaList<std::uint32_t> numbers;
    for (;;) {
        const auto next = listing.next();
        if (!next || !*next) break;
        if (const auto bus = parse_i2c_bus_name((*next)->name)) TRY(numbers.append(arena, *bus));
    }
    std::uint32_t* sorted = TRY(arena.allocate_array<std::uint32_t>(numbers.size()));
    std::size_t count = 0;
    for (const std::uint32_t number : numbers) sorted[count++] = number;
    // Sorted as numbers, so bus 10 follows bus 9.
    std::sort(sorted, sorted + count);
    for (std::size_t i = 0; i < count; ++i) {
        TRY(buses->append(arena, I2cBus{sorted[i], is_display_adapter(arena, sorted[i])}));
    }
    return buses;
}
