#include "brightness/panel.hpp"

#include <dirent.h>
#include <fcntl.h>

#include <array>
#include <limits>

#include "brightness/connector_name.hpp"
#include "common/decimal.hpp"
#include "common/dir_listing.hpp"
#include "common/io.hpp"
#include "common/path_buffer.hpp"
#include "common/text.hpp"

namespace {

using BacklightPath = PathBuffer<512>;
using ValueBuffer = std::array<char, 32>;

// A value file of the device, kept open until the operation ends, and the
// value read from it with one read (a second read could see a newer value).
struct ValueFile {
    Fd file;
    std::uint32_t value;
};

Result<ValueFile> read_value_file(BacklightPath& path, std::string_view class_directory, std::string_view device,
                                  std::string_view attribute, ValueBuffer& buffer) {
    TRY(path.assign({class_directory, "/", device, attribute}));
    Fd file = TRY(open_file(path.c_str(), O_RDONLY));
    const std::size_t length = TRY(read_once(file.get(), buffer));
    const auto value = TRY(parse_unsigned_decimal<std::uint32_t>(trim(std::string_view(buffer.data(), length), line_feed)));
    return ValueFile{std::move(file), value};
}

Result<std::string_view> require_device(std::string_view connector, Arena& arena, std::string_view class_directory) {
    const std::optional<std::string_view> device = TRY(find_backlight_device(connector, arena, class_directory));
    if (!device) return fail(FailureKind::BacklightDeviceNotFound);
    return *device;
}

}  // namespace

std::optional<std::string_view> connector_of_link_target(std::string_view target) {
    // The connector part ends at the next "/", if the target goes on.
    const std::optional<std::string_view> rest = text_after_card_prefix(target);
    if (!rest) return std::nullopt;
    return rest->substr(0, rest->find('/'));
}

Result<bool> visit_backlight_entries(std::string_view class_directory, BacklightEntryVisitor& visitor) {
    BacklightPath path;
    TRY(path.assign({class_directory}));
    DirListing listing;
    if (!listing.open(path.c_str())) return false;
    std::array<char, 4096> target;
    for (;;) {
        const auto entry = listing.next();
        if (!entry || !*entry) return true;
        BacklightEntry seen{.name = (*entry)->name, .is_link = false, .target_read = false,
                            .target_failure = FailureKind::Unexpected, .target = {}, .connector = {}};
        // Devices of the class are symbolic links; the type is the one the
        // listing reports, without a separate status call.
        if ((*entry)->type == DT_LNK) {
            seen.is_link = true;
            TRY(path.assign({class_directory, "/", seen.name, "/device"}));
            const Result<std::size_t> length = read_link(path.c_str(), target);
            if (length) {
                seen.target_read = true;
                seen.target = std::string_view(target.data(), *length);
                seen.connector = connector_of_link_target(seen.target);
            } else {
                seen.target_failure = length.error();  // not a link, or unreadable: not our device
            }
        }
        if (TRY(visitor.visit(seen))) return true;
    }
}

Result<std::optional<std::string_view>> find_backlight_device(std::string_view connector, Arena& arena,
                                                              std::string_view class_directory) {
    class FirstNamingTheConnector final : public BacklightEntryVisitor {
    public:
        FirstNamingTheConnector(std::string_view connector, Arena& arena) : connector_(connector), arena_(arena) {}
        Result<bool> visit(const BacklightEntry& entry) override {
            if (!backlight_entry_names(entry, connector_)) return false;
            device = TRY(arena_.copy(entry.name));
            return true;
        }
        std::optional<std::string_view> device;

    private:
        std::string_view connector_;
        Arena& arena_;
    };
    // No backlight class at all is the same as no matching device.
    FirstNamingTheConnector search(connector, arena);
    TRY(visit_backlight_entries(class_directory, search));
    return search.device;
}

Result<PanelReading> read_panel_values(std::string_view device, std::string_view class_directory) {
    BacklightPath path;
    ValueBuffer value;
    // Both stay open to the end; the maximum's is closed first.
    const ValueFile brightness_file = TRY(read_value_file(path, class_directory, device, "/brightness", value));
    const ValueFile maximum_file = TRY(read_value_file(path, class_directory, device, "/max_brightness", value));
    return PanelReading{brightness_file.value, maximum_file.value};
}

Result<std::uint8_t> percent_of_reading(PanelReading reading) {
    // A maximum of 0 has no scale to measure against, and a brightness far
    // above its maximum gives no percentage that fits: both are failures,
    // never a made-up figure. The product is formed in 64 bits, where it
    // cannot wrap.
    if (reading.maximum == 0) return fail(FailureKind::MaximumIsZero);
    const std::uint64_t percent = std::uint64_t{reading.brightness} * 100 / reading.maximum;
    if (percent > std::numeric_limits<std::uint8_t>::max()) return fail(FailureKind::Overflow);
    return static_cast<std::uint8_t>(percent);
}

Result<std::uint8_t> read_panel_percent(std::string_view connector, Arena& arena, std::string_view class_directory) {
    const std::string_view device = TRY(require_device(connector, arena, class_directory));
    return percent_of_reading(TRY(read_panel_values(device, class_directory)));
}

Result<void> write_panel_percent(std::string_view connector, std::uint8_t percent, Arena& arena,
                                 std::string_view class_directory) {
    const std::string_view device = TRY(require_device(connector, arena, class_directory));
    BacklightPath path;
    ValueBuffer value;
    const ValueFile maximum_file = TRY(read_value_file(path, class_directory, device, "/max_brightness", value));
    const std::uint32_t maximum = maximum_file.value;
    // Without a range there is nothing a percentage can be set to: writing
    // 0 would turn the backlight off where the device takes it.
    if (maximum == 0) return fail(FailureKind::MaximumIsZero);
    TRY(path.assign({class_directory, "/", device, "/brightness"}));
    // Formed in 64 bits; a raw value beyond the 32 bits of the attribute is
    // refused rather than written wrapped.
    const std::uint64_t raw = std::uint64_t{maximum} * percent / 100;
    if (raw > std::numeric_limits<std::uint32_t>::max()) return fail(FailureKind::Overflow);
    const DecimalText digits = format_decimal_integer(raw);
    // Nothing is opened for writing before the new value is ready, so every
    // failure above leaves the brightness as it was. The attribute exists:
    // it is never created or truncated.
    const Fd brightness_file = TRY(open_file(path.c_str(), O_WRONLY));
    return write_all(brightness_file.get(), digits.view());
}
