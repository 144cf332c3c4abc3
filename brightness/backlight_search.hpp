// The search of the backlight class for a connector's device, entry by
// entry in listing order, for find_backlight_device and the doctor.
#pragma once

#include <dirent.h>

#include <array>
#include <optional>
#include <string_view>

#include "brightness/connector_name.hpp"
#include "common/dir_listing.hpp"
#include "common/failure.hpp"
#include "common/io.hpp"
#include "common/path_buffer.hpp"

// One entry as the search meets it. Only an entry that the listing reports
// as a symbolic link has its "device" link read (no separate status call).
struct BacklightEntry {
    std::string_view name;  // valid while the entry is visited
    bool is_link;
    Result<std::string_view> target;            // links: the "device" link's, valid while visited
    std::optional<std::string_view> connector;  // the connector that target names
};

// The connector part of a "device" link target: after the first "card", its
// digits and a "-", up to the next "/". No value when the target has no
// such part.
constexpr std::optional<std::string_view> connector_of_link_target(std::string_view target) {
    const std::optional<std::string_view> rest = text_after_card_prefix(target);
    if (!rest) return std::nullopt;
    return rest->substr(0, rest->find('/'));
}

// Hands each entry to `visit` (Result<bool>(const BacklightEntry&): true
// ends the search there): false when the class directory cannot be opened.
// A failure of the listing itself ends it like its end. NoSpaceLeft for a
// path that does not fit 512 bytes, or the visit's own failure.
template <class Visit>
Result<bool> visit_backlight_entries(std::string_view class_directory, Visit visit) {
    PathBuffer<512> path;
    TRY(path.assign({class_directory}));
    DirListing listing;
    if (!listing.open(path.c_str())) return false;
    std::array<char, 4096> target;
    for (;;) {
        const auto entry = listing.next();
        if (!entry || !*entry) return true;
        BacklightEntry seen{.name = (*entry)->name, .is_link = (*entry)->type == DT_LNK,
                            .target = fail(FailureKind::Unexpected), .connector = {}};
        if (seen.is_link) {
            TRY(path.assign({class_directory, "/", seen.name, "/device"}));
            // Not a link, or unreadable: not our device.
            const Result<std::size_t> length = read_link(path.c_str(), target);
            seen.target = length ? Result<std::string_view>(std::string_view(target.data(), *length)) : fail(length.error());
            if (seen.target) seen.connector = connector_of_link_target(*seen.target);
        }
        if (TRY(visit(seen))) return true;
    }
}
