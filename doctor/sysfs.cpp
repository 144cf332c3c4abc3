/*
 * Reads the kernel's DRM connectors and I2C buses out of sysfs and guesses which connector a
 * mistyped name meant. Both listings work alike: entries are collected in the directory's order,
 * copied into an array, sorted, and only then completed with what further files tell and appended
 * to the list that is returned. A detail that cannot be read is left empty and does not end the
 * listing. The sorted order is relied on afterwards: it puts equal names side by side for the
 * shared-name mark, and it makes a lookup by name find the lowest entry first.
 */
#include "doctor/gather.hpp"

#include <fcntl.h>

#include <algorithm>
#include <array>

#include "brightness/connector_name.hpp"
#include "brightness/listing_cursor.hpp"
#include "common/decimal.hpp"
#include "common/dir_listing.hpp"
#include "common/io.hpp"
#include "common/path_buffer.hpp"
#include "common/text.hpp"

namespace {

using SysfsPath = PathBuffer<4095>;

// An HDMI or DVI connector links to its DDC adapter ("ddc"); a DisplayPort
// connector holds its own AUX channel's adapter as a subdirectory.
std::optional<std::uint32_t> bus_of_connector(std::string_view class_directory, std::string_view entry) {
    SysfsPath path;
    if (!path.assign({class_directory, "/", entry, "/ddc"})) return std::nullopt;
    std::array<char, 4096> target;
    // When the link can be read it decides alone: a target that names no I2C bus gives no bus, and
    // the directory is not searched.
    if (const auto length = read_link(path.c_str(), target)) {
        const std::string_view link(target.data(), *length);
        // Takes the last path component. Without a slash rfind gives npos, npos + 1 wraps to 0,
        // and the whole target is parsed.
        return parse_i2c_bus_name(link.substr(link.rfind('/') + 1));
    }
    DirListing listing;
    if (!path.assign({class_directory, "/", entry}) || !listing.open(path.c_str())) return std::nullopt;
    // Ends at the end of the listing and at a read error alike; the first entry that parses as a
    // bus is taken.
    for (auto next = listing.next(); next && *next; next = listing.next()) {
        if (const auto bus = parse_i2c_bus_name((*next)->name)) return bus;
    }
    return std::nullopt;
}

std::string_view read_monitor_name(Memory& memory, std::string_view class_directory, std::string_view entry) {
    SysfsPath path;
    if (!path.assign({class_directory, "/", entry, "/edid"})) return {};
    const Result<Fd> file = open_file(path.c_str(), O_RDONLY | O_NONBLOCK);
    // 128 bytes are the EDID's base block, which holds the descriptors searched for the name.
    std::array<char, 128> edid;
    const Result<std::size_t> length = file ? read_once(file->get(), edid) : fail(file.error());
    // The name is a view into the local buffer, so it must be copied before returning.
    return length ? memory.copy(monitor_name_in_edid(std::string_view(edid.data(), *length))) : std::string_view();
}

// Follows the bus's sysfs node up to the device that has a PCI class:
// 0x03 is every display controller (VGA, 3D, and 0x0380, the "other" of
// many hybrid-graphics laptops), as 90-brightness-i2c.rules matches them.
bool is_display_adapter(Memory& memory, std::uint32_t bus) {
    SysfsPath path;
    if (!path.assign({"/sys/class/i2c-dev/i2c-", format_decimal_integer(bus).view()})) return false;
    // Opening the class entry follows its link, so the descriptor stands for the real device
    // directory, and /proc/self/fd gives that directory's full path. The descriptor must stay open
    // until the link has been read.
    const auto node = open_file(path.c_str(), O_PATH | O_DIRECTORY);
    SysfsPath link;
    if (!node || !link.assign({"/proc/self/fd/", format_decimal_integer(node->get()).view()})) return false;
    std::array<char, 4096> resolved;
    const auto length = read_link(link.c_str(), resolved);
    if (!length) return false;
    std::string_view directory(resolved.data(), *length);
    // Cuts one component per round: from .../0000:00:02.0/i2c-4/i2c-dev/i2c-4 it takes three cuts
    // to reach the PCI device. Once only /sys/devices is left the prefix no longer matches and the
    // walk ends; 32 bounds it in any case.
    for (int depth = 0; depth < 32 && directory.starts_with("/sys/devices/"); ++depth) {
        if (!path.assign({directory, "/class"})) return false;
        // The nearest class file that can be read decides, even when it is not a display's;
        // nothing above it is looked at.
        if (const auto pci_class = read_attribute(memory, path.c_str())) return pci_class->starts_with("0x03");
        directory = directory.substr(0, directory.rfind('/'));
    }
    return false;
}

// A list's elements in an array of the arena, to be sorted.
template <class T>
T* as_array(Memory& memory, const List<T>& list) {
    // Null stands for an empty list as well as for no memory; both callers then return their list
    // with nothing in it.
    T* array = list.empty() ? nullptr : memory.make_array<T>(list.size());
    std::size_t count = 0;
    if (array != nullptr) {
        for (const T& value : list) array[count++] = value;
    }
    return array;
}

}  // namespace

std::string_view monitor_name_in_edid(std::string_view edid) {
    // Four 18-byte descriptors from byte 54; a display product name is
    // tagged 0xFC, its text ends at a line feed and is padded with blanks.
    for (std::size_t at = 54; at + 18 <= std::min<std::size_t>(edid.size(), 126); at += 18) {
        // Two zero bytes at the start set a display descriptor apart from a detailed timing, whose
        // pixel clock stands there. The offsets tried are 54, 72, 90 and 108, and 108 + 18 = 126
        // is the bound; a shorter EDID just ends the loop sooner.
        if (edid[at] != 0 || edid[at + 1] != 0 || static_cast<unsigned char>(edid[at + 3]) != 0xFC) continue;
        const std::string_view text = edid.substr(at + 5, 13);
        // Without a line feed find gives npos and all 13 bytes are kept, less the blanks at the
        // ends.
        return trim(text.substr(0, text.find('\n')), " ");
    }
    return {};
}

const List<DrmConnector>* list_drm_connectors(Memory& memory, std::string_view class_directory) {
    auto* connectors = memory.make<List<DrmConnector>>();
    SysfsPath path;
    DirListing listing;
    // A directory that cannot be opened gives an empty list; null is returned when the list itself
    // could not be made.
    if (connectors == nullptr || !path.assign({class_directory}) || !listing.open(path.c_str())) return connectors;
    List<DrmConnector> found;
    for (auto next = listing.next(); next && *next; next = listing.next()) {
        const std::string_view entry = (*next)->name;
        const auto name = text_after_card_prefix(entry);
        if (!name || name->empty() || !entry.starts_with("card")) continue;
        const std::string_view copied = memory.copy(entry);
        // Both views share one copy: for card1-DP-2 the entry is the whole text and the name its
        // last four bytes.
        found.append(memory, DrmConnector{.entry = copied, .name = copied.substr(copied.size() - name->size())});
    }
    // The listing's order is the file system's: by name, then by card.
    DrmConnector* sorted = as_array(memory, found);
    if (sorted == nullptr) return connectors;
    // Compares bytes, not numbers, so DP-10 comes before DP-2.
    std::sort(sorted, sorted + found.size(), [](const DrmConnector& a, const DrmConnector& b) {
        return a.name != b.name ? a.name < b.name : a.entry < b.entry;
    });
    for (std::size_t i = 0; i < found.size(); ++i) {
        DrmConnector& connector = sorted[i];
        // Equal names are neighbours after the sort, so looking one place to each side is enough:
        // card0-DP-1 and card1-DP-1 mark each other.
        connector.name_shared = (i > 0 && sorted[i - 1].name == connector.name) ||
                                (i + 1 < found.size() && sorted[i + 1].name == connector.name);
        if (path.assign({class_directory, "/", connector.entry, "/status"})) {
            connector.status = read_attribute(memory, path.c_str()).value_or(std::string_view());
        }
        connector.bus = bus_of_connector(class_directory, connector.entry);
        connector.model = read_monitor_name(memory, class_directory, connector.entry);
        connectors->append(memory, connector);
    }
    return connectors;
}

const DrmConnector* find_drm_connector(const List<DrmConnector>& connectors, std::string_view name) {
    for (const DrmConnector& connector : connectors) {
        // The match is exact. The pointer leads into the list's own element, so it is good as long
        // as the list is.
        if (connector.name == name) return &connector;
    }
    return nullptr;
}

bool is_i2c_dev_loaded() { return path_exists("/sys/module/i2c_dev") || path_exists("/sys/class/i2c-dev"); }

const List<I2cBus>* list_i2c_buses(Memory& memory) {
    auto* buses = memory.make<List<I2cBus>>();
    DirListing listing;
    if (buses == nullptr || !listing.open("/sys/class/i2c-dev")) return buses;
    List<std::uint32_t> numbers;
    for (auto next = listing.next(); next && *next; next = listing.next()) {
        if (const auto bus = parse_i2c_bus_name((*next)->name)) numbers.append(memory, *bus);
    }
    std::uint32_t* sorted = as_array(memory, numbers);
    if (sorted == nullptr) return buses;
    // Sorted as numbers, so bus 9 comes before bus 10, unlike the names in the directory.
    std::sort(sorted, sorted + numbers.size());
    for (std::size_t i = 0; i < numbers.size(); ++i) buses->append(memory, I2cBus{sorted[i], is_display_adapter(memory, sorted[i])});
    return buses;
}

namespace {

// Room for the forms compared; a longer name is near nothing.
using Form = std::array<char, 64>;

// Every dash that Unicode draws like '-' (U+2010 to U+2015, the minus sign
// U+2212, the small and full-width hyphen-minus) as '-'.
std::string_view with_plain_dashes(std::string_view text, Form& form) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < text.size() && length < form.size(); ++i) {
        const std::string_view rest = text.substr(i);
        // U+2010 to U+2015 are the bytes E2 80 90 to E2 80 95, so the third byte is checked as a
        // range; the other three dashes are compared whole.
        const bool dash = (rest.starts_with("\xe2\x80") && rest.size() > 2 && rest[2] >= '\x90' && rest[2] <= '\x95') ||
                          rest.starts_with("\xe2\x88\x92") || rest.starts_with("\xef\xb9\xa3") || rest.starts_with("\xef\xbc\x8d");
        form[length++] = dash ? '-' : text[i];
        // Each of these dashes takes three bytes: two are skipped here and the loop's own step
        // passes the third.
        if (dash) i += 2;
    }
    return {form.data(), length};
}

// Lower case, without dashes, underscores and blanks, "hdmia" as "hdmi".
std::string_view compact(std::string_view text, Form& form) {
    std::size_t length = 0;
    for (const char byte : text) {
        if (byte == '-' || byte == '_' || byte == ' ' || length == form.size()) continue;
        form[length++] = byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + 32) : byte;
        // Drops the "a" as soon as it completes "hdmia", so HDMI-A-1 and hdmi1 both become
        // "hdmi1".
        if (length >= 5 && std::string_view(form.data() + length - 5, 5) == "hdmia") --length;
    }
    return {form.data(), length};
}

}  // namespace

NameSuggestion suggest_connector(const List<DrmConnector>& connectors, std::string_view asked) {
    Form plain;
    Form asked_compact;
    Form name_compact;
    const std::string_view trimmed = trim(asked, blanks_and_line_ends);
    const std::string_view dashes = with_plain_dashes(trimmed, plain);
    const std::optional<std::string_view> without_card = text_after_card_prefix(trimmed);
    // The closest kind of slip wins, whichever connector it is.
    NameSuggestion best;
    for (const DrmConnector& connector : connectors) {
        const std::string_view name = connector.name;
        // Tried from the strictest comparison to the loosest, so a name gets the smallest slip
        // that explains it: for HDMI-A-1, "hdmi-a-1" differs in letter case and "HDMI-1" is merely
        // close.
        const NameSlip slip = name == trimmed                                          ? NameSlip::blanks
                              : name == dashes                                         ? NameSlip::dash_look_alike
                              : equals_ignoring_case(name, dashes)                      ? NameSlip::letter_case
                              : trimmed.starts_with("card") && without_card == name    ? NameSlip::card_prefix
                              : compact(name, name_compact) == compact(dashes, asked_compact) ? NameSlip::close
                                                                                        : NameSlip::none;
        // Relies on NameSlip listing closer slips first. On a tie the connector met earlier stays.
        if (slip != NameSlip::none && (best.slip == NameSlip::none || slip < best.slip)) best = {&connector, slip};
    }
    return best;
}
