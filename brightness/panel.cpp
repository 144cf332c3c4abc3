#include "brightness/panel.hpp"

#include <fcntl.h>

#include <array>
#include <limits>

#include "brightness/backlight_search.hpp"
#include "brightness/request_steps.hpp"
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

}  // namespace

Result<std::optional<std::string_view>> find_backlight_device(std::string_view connector, Arena& arena,
                                                              std::string_view class_directory) {
    // No backlight class at all is the same as no matching device.
    std::optional<std::string_view> device;
    const auto take_first_naming = [&](const BacklightEntry& entry) -> Result<bool> {
        if (entry.connector != connector) return false;
        device = TRY(arena.copy(entry.name));
        return true;
    };
    TRY(visit_backlight_entries(class_directory, take_first_naming));
    return device;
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
    PanelRoad road{.arena = arena, .class_directory = class_directory};
    return get_panel_percent(connector, road);
}

Result<void> write_panel_percent(std::string_view connector, std::uint8_t percent, Arena& arena,
                                 std::string_view class_directory) {
    PanelRoad road{.arena = arena, .class_directory = class_directory};
    const std::string_view device = TRY(road.find_device(connector));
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
