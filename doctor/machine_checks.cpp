/*
 * Appends MachineCheck entries to the caller's list, each with a name, a status, what was found
 * and a hint where there is something to do. The check functions share one shape: they take the
 * Machine and the list, and draw the facts and the arena from the Machine. A bad state of the
 * machine becomes an entry with warning or failed, while a returned error means the doctor itself
 * could not go on. check_machine fixes the order, in which the ddcutil step must come before the
 * checks that read machine.ddcutil(), because that accessor dereferences an optional the step
 * fills.
 */
#include "doctor/machine_checks.hpp"

#include <unistd.h>

#include "brightness/connector_name.hpp"
#include "brightness/panel.hpp"
#include "common/decimal.hpp"
#include "common/dir_listing.hpp"
#include "common/path_buffer.hpp"
#include "doctor/file_facts.hpp"
#include "doctor/listing_blocks.hpp"
#include "doctor/text_builder.hpp"

namespace {

// One file of the package and the places where it counts as installed. The source and what fields
// are only quoted in the texts, so a change there alters no lookup.
struct InstalledFile {
    std::string_view name;
    std::string_view label;  // the check's: the name, with its directory where two share it
    std::string_view what;
    std::string_view source;  // in the source tree
    // Searched in this order. The third of more than two directories is the one the copy hint
    // names, so keep that place when adding one. An initializer_list does not own its elements:
    // these live as long as the static table.
    std::initializer_list<std::string_view> directories;
};

// Where udev, systemd-sysusers, systemd-modules-load and systemd-sleep
// read them.
const InstalledFile installed_files[] = {
    {"90-brightness-i2c.rules", "90-brightness-i2c.rules", "gives the display buses to the group i2c", "packaging/90-brightness-i2c.rules",
     {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d", "/lib/udev/rules.d"}},
    {"90-brightness-backlight.rules", "90-brightness-backlight.rules", "gives the group video write access to backlights",
     "packaging/90-brightness-backlight.rules",
     {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d", "/lib/udev/rules.d"}},
    {"90-brightness-detect-cache.rules", "90-brightness-detect-cache.rules", "removes the detect cache when a monitor is plugged in or out",
     "packaging/90-brightness-detect-cache.rules",
     {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d", "/lib/udev/rules.d"}},
    {"brightness-i2c.conf", "sysusers.d/brightness-i2c.conf", "creates the group i2c", "packaging/brightness-i2c.sysusers.conf",
     {"/etc/sysusers.d", "/run/sysusers.d", "/usr/lib/sysusers.d", "/lib/sysusers.d"}},
    {"brightness-i2c.conf", "modules-load.d/brightness-i2c.conf", "loads i2c-dev at boot", "packaging/brightness-i2c.modules-load.conf",
     {"/etc/modules-load.d", "/run/modules-load.d", "/usr/lib/modules-load.d", "/lib/modules-load.d"}},
    {"brightness-detect-cache", "udev/brightness-detect-cache", "removes the detect cache for the hotplug rule",
     "packaging/brightness-detect-cache", {"/usr/lib/udev", "/lib/udev"}},
    {"brightness-detect-cache", "system-sleep/brightness-detect-cache", "removes the detect cache after a resume",
     "packaging/brightness-detect-cache", {"/usr/lib/systemd/system-sleep", "/lib/systemd/system-sleep"}},
};

// Takes Results so that a caller can pass a TextBuilder's finish() straight in. An error in either
// text is returned before the append, so no half-filled entry reaches the list. The default hint
// is a successful empty text, which stands for nothing to do.
Result<void> add(Arena& arena, ArenaList<MachineCheck>& checks, std::string_view name, Status status,
                 const Result<std::string_view>& found, const Result<std::string_view>& hint = std::string_view()) {
    if (!found) return fail(found.error());
    if (!hint) return fail(hint.error());
    TRY(checks.append(arena, MachineCheck{name, status, *found, *hint}));
    return {};
}

Result<void> check_user(Machine& machine, ArenaList<MachineCheck>& checks) {
    Arena& arena = machine.arena;
    const Accounts& accounts = *TRY(machine.accounts());
    TextBuilder found(arena);
    found.add_result(describe_user(arena, accounts, accounts.uid())).add(" (uid ").add_number(accounts.uid()).add("), groups ");
    found.add_result(describe_group(arena, accounts, accounts.gid()));
    // The primary group is already in the text and may be repeated among the supplementary ones,
    // so it is skipped here: gid 1000 with groups 1000 and 27 names 1000 once, then 27.
    for (const gid_t group : accounts.groups()) {
        if (group != accounts.gid()) found.add(", ").add_result(describe_group(arena, accounts, group));
    }
    TRY(add(arena, checks, "user", Status::ok, found.finish()));

    // Root passes the permission bits of the bus files, so this comes before the lookup and a
    // missing group draws no warning for root.
    if (accounts.uid() == 0) return add(arena, checks, "group i2c", Status::ok, "root needs none");
    const auto i2c = accounts.group_id("i2c");
    if (!i2c) {
        return add(arena, checks, "group i2c", Status::warning, "no group i2c in /etc/group",
                   "create it: sudo systemd-sysusers (brightness-i2c.conf in sysusers.d names it)");
    }
    if (accounts.in_group(*i2c)) return add(arena, checks, "group i2c", Status::ok, "you are in it");
    TextBuilder hint(arena);
    const auto me = accounts.user_name(accounts.uid());
    // A process keeps the groups its session started with, so /etc/group can list the user while
    // in_group above still says no. A new login helps then, where another usermod would change
    // nothing.
    if (me && accounts.lists_member("i2c", *me)) {
        hint.add("/etc/group has you in i2c but this session does not: log in again");
    } else {
        hint.add("where a bus below needs it: sudo usermod -aG i2c $USER, then log in again");
    }
    return add(arena, checks, "group i2c", Status::warning, "you are not in it", hint.finish());
}

// Adds one entry for the module, one for each display adapter's bus and a closing count. With
// buses 0, 4 and 5, of which 4 and 5 belong to a display adapter, the count reads 2 of a display
// adapter, 1 others.
Result<void> check_buses(Machine& machine, ArenaList<MachineCheck>& checks) {
    Arena& arena = machine.arena;
    if (!is_i2c_dev_loaded()) {
        return add(arena, checks, "i2c-dev", Status::failed, "not loaded: there is no /dev/i2c-*",
                   "sudo modprobe i2c-dev (brightness-i2c.conf in modules-load.d loads it at every boot)");
    }
    TRY(add(arena, checks, "i2c-dev", Status::ok, "loaded"));
    const ArenaList<I2cBus>& buses = *TRY(list_i2c_buses(arena));
    std::size_t others = 0;
    std::size_t displays = 0;
    for (const I2cBus& bus : buses) {
        if (!bus.display_adapter) {
            ++others;
            continue;
        }
        ++displays;
        TextBuilder name(arena);
        const std::string_view check = TRY(name.add("/dev/i2c-").add_number(bus.number).finish());
        // bus_access_fix gives a hint just when there is something to mend, so its presence
        // doubles as the access test.
        const auto fix = TRY(bus_access_fix(machine, bus.number));
        if (fix) {
            TRY(add(arena, checks, check, Status::failed, "a display adapter's bus: no read-write access", *fix));
        } else {
            TRY(add(arena, checks, check, Status::ok, "a display adapter's bus: read-write"));
        }
    }
    TextBuilder found(arena);
    found.add_number(static_cast<std::int64_t>(displays)).add(" of a display adapter, ");
    found.add_number(static_cast<std::int64_t>(others)).add(" others (left alone)");
    // Status and hint test the same count and have to agree: zero display buses is a warning with
    // advice, one or more is ok with an empty hint.
    return add(arena, checks, "I2C buses", displays == 0 ? Status::warning : Status::ok, found.finish(),
               displays == 0 ? std::string_view("no bus of a display adapter: no monitor can be reached over DDC/CI")
                             : std::string_view());
}

Result<void> check_backlights(Machine& machine, ArenaList<MachineCheck>& checks) {
    Arena& arena = machine.arena;
    PathBuffer<512> path;
    TRY(path.assign({backlight_class_directory}));
    DirListing listing;
    if (!listing.open(path.c_str())) return {};
    ArenaList<std::string_view> names;
    // A read error ends the loop as the end of the directory does, so the names gathered up to
    // then are still checked. They are copied into the arena, where the entries' texts live as
    // well.
    for (;;) {
        const auto next = listing.next();
        if (!next || !*next) break;
        TRY(names.append(arena, copy_clipped(arena, (*next)->name, 255)));
    }
    for (const std::string_view device : names) {
        // The buffer that held the directory is reused for each file. A path that cannot be
        // assigned skips that device instead of ending the checks.
        if (!path.assign({backlight_class_directory, "/", device, "/brightness"})) continue;
        TextBuilder name(arena);
        const std::string_view check = TRY(name.add("backlight ").add(device).finish());
        // A warning and not a failure, because write access matters to a set, while a get only has
        // to read.
        if (const auto fix = TRY(backlight_write_fix(machine, path.c_str()))) {
            TRY(add(arena, checks, check, Status::warning, "set would answer -1", *fix));
        } else {
            TRY(add(arena, checks, check, Status::ok, "you may write its brightness"));
        }
    }
    return {};
}

// Looks for each file by its path alone and does not compare its contents with the source tree, so
// ok means present, not current.
Result<void> check_installed(Machine& machine, ArenaList<MachineCheck>& checks) {
    Arena& arena = machine.arena;
    for (const InstalledFile& file : installed_files) {
        std::string_view found_in;
        PathBuffer<512> path;
        for (const std::string_view directory : file.directories) {
            if (path.assign({directory, "/", file.name}) && path_exists(path.c_str())) {
                found_in = TRY(arena.copy(path.view()));
                break;
            }
        }
        TextBuilder name(arena);
        const std::string_view check = TRY(name.add("installed ").add(file.label).finish());
        TextBuilder found(arena);
        if (!found_in.empty()) {
            TRY(add(arena, checks, check, Status::ok, found.add(found_in).add(": ").add(file.what).finish()));
            continue;
        }
        found.add("missing: it ").add(file.what);
        TextBuilder hint(arena);
        hint.add("copy ").add(file.source).add(" to ");
        // With four directories the third is named, as /usr/lib/udev/rules.d for a rule; with two
        // the first is, as /usr/lib/udev for the hotplug helper. Both picks are the /usr/lib entry
        // of their list.
        hint.add(*(file.directories.begin() + (file.directories.size() > 2 ? 2 : 0))).add("/ (or install the package)");
        TRY(add(arena, checks, check, Status::warning, found.finish(), hint.finish()));
    }
    return {};
}

Result<void> check_ddcutil_config(Machine& machine, ArenaList<MachineCheck>& checks) {
    Arena& arena = machine.arena;
    const DdcutilConfig& config = *TRY(machine.ddcutil_config());
    if (config.path.empty()) return add(arena, checks, "ddcutilrc", Status::ok, "none: ddcutil's defaults");
    TextBuilder found(arena);
    found.add(config.path);
    // Whether options exist is unknown for a file that cannot be read, so the function ends here
    // rather than report no options.
    if (config.unreadable) {
        found.add(": cannot be read (").add(failure_name(*config.unreadable)).add(")");
        return add(arena, checks, "ddcutilrc", Status::warning, found.finish());
    }
    for (const std::string_view options : config.option_lines) found.add(": options: ").add(options);
    if (config.option_lines.empty()) found.add(": no options");
    TRY(add(arena, checks, "ddcutilrc", Status::ok, found.finish()));

    const DdcutilProbe& probe = machine.ddcutil();
    // A pointer, not a copy: GCC 12 takes a copied optional here for a read
    // of uninitialized memory.
    const DdcutilVersion* version = probe.version && probe.version->number ? &*probe.version->number : nullptr;
    // version is null when no number could be read. Then neither comparison with 2 holds: the
    // multiplier goes without a warning and the ignored models below are reported ok.
    if (!config.sleep_multiplier.empty() && version && version->major >= 2) {
        TextBuilder text(arena);
        text.add("--sleep-multiplier ").add(config.sleep_multiplier).add(" with ddcutil ").add(probe.version->text);
        TRY(add(arena, checks, "ddcutilrc sleep multiplier", Status::warning, text.finish(),
                "ddcutil 2 learns each monitor's timing by itself, and a multiplier stops that (about 0.1 s a "
                "request instead of 0.02 s): remove it"));
    }
    // One entry for each excluded model. The option does its work in ddcutil 2 but spoils the
    // whole file for ddcutil 1, so the major version alone chooses between failed and ok.
    for (const std::string_view model : config.ignored_models) {
        TextBuilder name(arena);
        const std::string_view check = TRY(name.add("ddcutilrc --ignore-mmid ").add(model).finish());
        if (version && version->major < 2) {
            TRY(add(arena, checks, check, Status::failed, "ddcutil 1 does not know the option and refuses the whole file",
                    "remove it: ddcutil 1 does not need it, and every monitor request answers -1 while it is there"));
        } else {
            TRY(add(arena, checks, check, Status::ok, "that monitor is excluded: its connector answers -1"));
        }
    }
    return {};
}

// Monitors listed as "Invalid display" (the laptop's own panel aside):
// ddcutil 2 checks each of them on every request.
Result<void> check_monitors_without_ddc(Machine& machine, ArenaList<MachineCheck>& checks) {
    Arena& arena = machine.arena;
    const SharedStep& ddcutil = *TRY(machine.ddcutil_step());
    // A failed ddcutil or detect step leaves no listing to search, so the check ends without an
    // entry and without an error.
    if (ddcutil.failure) return {};
    const SharedStep& detect = *TRY(machine.detect_step());
    if (detect.failure) return {};
    const DdcutilProbe& probe = machine.ddcutil();
    const bool slows = probe.version && probe.version->number && probe.version->number->major >= 2;
    const ArenaList<ListingBlock>& blocks = *TRY(split_listing(arena, machine.listing()));
    for (const ListingBlock& block : blocks) {
        // The block must be a monitor ddcutil gave up on, must name its connector so that the
        // entry can, and must not be the built-in panel, which is walked by another road.
        if (!block.header.starts_with("Invalid display") || block.connector.empty() || is_internal_panel(block.connector)) continue;
        TextBuilder name(arena);
        const std::string_view check = TRY(name.add("DDC/CI ").add_clipped(block.connector, 40).finish());
        const std::string_view model = TRY(monitor_model_id(arena, block.text));
        TextBuilder found(arena);
        found.add("its monitor");
        if (!model.empty()) found.add(" (").add(model).add(")");
        found.add(" answers no DDC/CI");
        if (!slows) {
            found.add("; ddcutil ").add(probe.version ? probe.version->text : std::string_view("1")).add(" is not slowed by it");
            TRY(add(arena, checks, check, Status::ok, found.finish()));
            continue;
        }
        found.add(": ddcutil 2 checks it on every request, which then takes over a second");
        TextBuilder hint(arena);
        hint.add("exclude it in ddcutil's configuration (~/.config/ddcutil/ddcutilrc), under [ddcutil]: options: --ignore-mmid ");
        hint.add(model.empty() ? std::string_view("MODEL-ID (ddcutil detect --verbose names it)") : model);
        TRY(add(arena, checks, check, Status::warning, found.finish(), hint.finish()));
    }
    return {};
}

}  // namespace

Result<void> check_machine(Machine& machine, ArenaList<MachineCheck>& checks) {
    TRY(check_buses(machine, checks));
    TRY(check_user(machine, checks));
    TRY(check_backlights(machine, checks));
    TRY(check_installed(machine, checks));
    // ddcutil's own checks need to know which ddcutil there is.
    TRY(machine.ddcutil_step());
    // A ddcutil step that failed does not stop the run: the failure sits in SharedStep, while TRY
    // looks at the Result around it. The configuration is therefore checked even when ddcutil
    // itself cannot be used.
    TRY(check_ddcutil_config(machine, checks));
    return check_monitors_without_ddc(machine, checks);
}
