#include "sysstats/temperature.hpp"

#include <fcntl.h>

#include <array>
#include <cmath>
#include <optional>

#include "common/decimal.hpp"
#include "common/dir_listing.hpp"
#include "common/io.hpp"
#include "common/text.hpp"

namespace {

// Sensor files are read whole with a limit of 64 bytes, into a buffer on the
// stack rather than a fresh allocation per file and cycle.
class SensorText {
public:
    // False when the file cannot be opened or read, or is longer than the
    // limit: such a sensor is skipped, not an error.
    bool read(const char* path) {
        const auto file = open_file(path, O_RDONLY);
        if (!file) return false;
        const auto length = read_to_end(file->get(), bytes_);
        if (!length) return false;
        length_ = *length;
        return true;
    }
    // Only line feeds are trimmed: a blank or carriage return stays and
    // makes a value unreadable.
    std::string_view trimmed() const { return trim(std::string_view(bytes_.data(), length_), line_feed); }

private:
    std::array<char, 64> bytes_;
    std::size_t length_ = 0;
};

inline bool is_sensor_file(std::string_view name, std::string_view suffix) {
    return name.starts_with("temp") && name.ends_with(suffix);
}

// Millidegrees to whole degrees, truncating toward zero.
std::int32_t whole_degrees(std::int32_t millidegrees) { return millidegrees / 1000; }

Result<std::int32_t> read_coretemp(const SensorChoice& choice, SensorPath& path) {
    DirListing listing;
    TRY(listing.open(choice.directory.c_str()));
    // Summed in 64 bits: garbage in enough sensor files must not overflow.
    std::int64_t sum = 0;
    double count = 0.0;
    SensorText text;
    for (;;) {
        const std::optional<DirEntry> entry = TRY(listing.next());
        if (!entry) break;
        if (!is_sensor_file(entry->name, "_input")) continue;
        TRY(path.assign({choice.directory.view(), entry->name}));
        if (!text.read(path.c_str())) continue;
        sum += TRY(parse_signed_decimal(text.trimmed()));
        count += 1.0;
    }
    if (count == 0.0) return 0;
    // Halves away from zero, as std::round does.
    const auto average = static_cast<std::int32_t>(std::round(static_cast<double>(sum) / count));
    return whole_degrees(average);
}

Result<std::int32_t> read_k10temp(const SensorChoice& choice, SensorPath& path) {
    DirListing listing;
    TRY(listing.open(choice.directory.c_str()));
    SensorText label;
    SensorText input;
    for (;;) {
        const std::optional<DirEntry> entry = TRY(listing.next());
        if (!entry) return 0;
        if (!is_sensor_file(entry->name, "_label")) continue;
        TRY(path.assign({choice.directory.view(), entry->name}));
        if (!label.read(path.c_str()) || label.trimmed() != "Tctl") continue;
        const std::string_view stem = entry->name.substr(0, entry->name.find("_label"));
        TRY(path.assign({choice.directory.view(), stem, "_input"}));
        if (!input.read(path.c_str())) continue;
        return whole_degrees(TRY(parse_signed_decimal(input.trimmed())));
    }
}

}  // namespace

Result<void> find_temperature_sensor(SensorChoice& choice, SensorPath& path, std::string_view class_directory) {
    TRY(path.assign({class_directory}));
    DirListing listing;
    TRY(listing.open(path.c_str()));
    SensorText name;
    for (;;) {
        const std::optional<DirEntry> entry = TRY(listing.next());
        if (!entry) break;
        TRY(path.assign({class_directory, "/", entry->name, "/name"}));
        if (!name.read(path.c_str())) continue;
        const std::string_view driver = name.trimmed();
        const SensorKind kind = driver == "coretemp" ? SensorKind::coretemp
                                : driver == "k10temp" ? SensorKind::k10temp
                                                      : SensorKind::none;
        if (kind == SensorKind::none) continue;
        TRY(choice.directory.assign({class_directory, "/", entry->name, "/"}));
        choice.kind = kind;
        break;
    }
    choice.scanned = true;
    return {};
}

Result<std::int32_t> read_cpu_temperature(SensorChoice& choice, SensorPath& path, std::string_view class_directory) {
    if (!choice.scanned) TRY(find_temperature_sensor(choice, path, class_directory));
    switch (choice.kind) {
        case SensorKind::coretemp: return read_coretemp(choice, path);
        case SensorKind::k10temp: return read_k10temp(choice, path);
        case SensorKind::none: break;
    }
    return 0;
}
