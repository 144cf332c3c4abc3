// What brightness-doctor finds, as typed facts and nothing else: each step
// of brightness's road records what it met, each machine check what it
// looked at, and a step or check that needs something done names the fix
// by kind. The words for all of it are render_*.cpp's.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "brightness/detect_cache.hpp"
#include "brightness/kernel_bus.hpp"
#include "brightness/panel.hpp"
#include "common/command_runner.hpp"
#include "common/failure.hpp"
#include "doctor/memory.hpp"

enum class Status : unsigned char { ok, warning, failed, not_run };

// A file as lstat or stat and faccessat (with the effective ids) see it.
struct FileFacts {
    bool exists = false;
    FailureKind missing = FailureKind::FileNotFound;  // why not, when it does not
    struct stat status {};
    // An access list with entries beyond the mode's (udev's "uaccess" tag
    // leaves one for the user at the seat), and the users it names.
    bool has_acl = false;
    const List<uid_t>* acl_users = nullptr;
    bool accessible = false;  // for the access a request needs
};

// A device file that a request opens: a bus for ddcutil (read-write), a
// backlight's brightness for "set" (write).
struct DeviceAccess {
    enum class Kind : unsigned char { bus, backlight } kind;
    std::string_view path = {};
    FileFacts file = {};
    // Whether the user whose view this is may (under sudo, SUDO_UID's user
    // by the mode, groups and access list; else this process).
    bool allowed = false;
};

// The files of ours that udev and systemd read, and where one was found.
enum class OurFile : unsigned char { i2c_rule, backlight_rule, cache_rule, sysusers, modules_load, udev_program, sleep_hook };
inline constexpr std::size_t our_file_count = 7;
struct Installed {
    std::string_view path = {};   // empty: in none of the places
    bool read_there = true;  // false: under /usr/local, where udev and systemd do not look
};

struct DrmConnector {
    std::string_view entry = {};   // card0-DP-1
    std::string_view name = {};    // DP-1, as brightness is asked for it
    std::string_view status = {};  // connected, disconnected, unknown; empty when unreadable
    std::optional<std::uint32_t> bus = {};
    std::string_view model = {};  // the monitor's name from the kernel's EDID; empty without
    bool name_shared = false;  // another card has a connector of this name
};

struct I2cBus {
    std::uint32_t number = {};
    bool display_adapter = {};  // under a PCI device of class 0x03xxxx, as our udev rule asks
};

// One run of ddcutil as the doctor made it (with a time limit).
struct DdcutilRun {
    std::span<const std::string_view> arguments = {};
    std::optional<FailureKind> failure = {};  // it could not run, or was given up on
    Termination termination{Termination::Kind::exited, 0};
    std::string_view output = {};  // standard output
    std::string_view errors = {};  // standard error
    std::uint64_t nanoseconds = 0;
    bool exited_zero() const { return !failure && termination.succeeded(); }
};

struct DdcutilVersion {
    std::uint32_t major = {};
    std::uint32_t minor = {};
    std::uint32_t patch = {};
    auto operator<=>(const DdcutilVersion&) const = default;
};
// "ddcutil 2.2.0-dev": the text up to the first blank, the numbers at its start.
struct VersionLine {
    std::string_view text = {};
    std::optional<DdcutilVersion> number = {};
};

// ddcutil's configuration file and the options in it that change a request.
struct DdcutilConfig {
    std::string_view path = {};  // empty: none found
    bool unreadable = false;
    List<std::string_view> option_lines = {};
    std::string_view sleep_multiplier = {};
    List<std::string_view> ignored_models = {};  // --ignore-mmid values
    bool noverify = false;
};

// Whether write_detect_cache would succeed now, and if not the reason.
struct CacheWriteForecast {
    std::optional<FailureKind> refusal = {};  // none: it would
    enum class Reason : unsigned char {
        none,
        directory_not_writable,  // AccessDenied
        no_inodes,               // NoSpaceLeft
        no_space,                // NoSpaceLeft
        file_size_limit,         // FileTooBig
        another_users_entry,     // sticky directory, the name is another's: AccessDenied
        directory_at_name,       // IsDir
    } reason = Reason::none;
    std::uint64_t available_bytes = 0;  // no_space
    std::uint64_t limit_bytes = 0;      // file_size_limit
};

// The name of a step, for the ones not reached.
enum class StepName : unsigned char { ddcutil, detect, listing, address, getvcp, backlight, panel_value };

struct DdcutilStep {
    std::string_view path = {};  // the program the search found
    DdcutilRun run = {};         // of "ddcutil --version"
    std::optional<VersionLine> version = {};
    bool started() const;
};

// The detect cache as brightness finds it, then, when brightness would run
// detect, the doctor's own run and whether brightness could write it. A
// request that a listing could not decide runs detect again (`again`).
struct DetectStep {
    bool again = false;
    FileFacts cache = {};  // lstat of the name
    std::int64_t age_s = 0;
    std::optional<FailureKind> inspect_failure = {};  // inspect_detect_cache's own
    DetectCacheState::Verdict verdict = DetectCacheState::Verdict::cannot_open;
    std::optional<FailureKind> read_failure = {};  // fresh, but unreadable
    bool ran = false;
    DdcutilRun run = {};
    CacheWriteForecast write = {};
};

// Where the listing names the connector, and whether that counts.
struct ListingStep {
    enum class Verdict : unsigned char {
        counts,             // in a block with a usable number
        unusable_block,     // its block is headed "Invalid display", "DDC_disabled", ...
        no_header,          // no valid "Display N" header before it
        unreadable_header,  // on a "Display" header whose number does not read
        not_listed,         // no DRM connector line names it
    } verdict = Verdict::not_listed;
    std::string_view header = {};  // of its block; empty when none
    std::string_view line = {};    // the DRM connector line, trimmed
    std::string_view block = {};   // the block's lines, header included
    std::optional<std::uint32_t> bus = {};
    std::optional<std::uint8_t> display = {};  // counts only
    std::string_view entry = {};                // the line's connector with its card: card0-DP-1
};

// What the kernel says about the bus of the connector's block, and whether
// the listing may decide on its own where the kernel says nothing: a
// request's own detect, or a cache of this user's or root's.
struct AddressStep {
    std::string_view drm_connector = {};         // the listing's, with its card
    std::optional<std::uint32_t> bus = {};       // the block's; none: no bus line
    std::optional<KernelBusAnswer> kernel = {};  // none without a bus
    std::optional<std::uint32_t> kernel_bus = {};  // the bus the kernel gives that connector
    bool from_cache = false;
    bool trusted = false;
    bool may = false;  // the request goes on with this listing
};

struct GetvcpStep {
    DdcutilRun run = {};
    Result<std::uint8_t> value = fail(FailureKind::Unexpected);
};

struct BacklightSeen {
    std::string_view name = {};
    bool is_link = {};
    std::string_view target = {};                    // the "device" link's, when it could be read
    std::optional<FailureKind> target_failure = {};  // why it could not
    std::optional<std::string_view> connector = {};  // the connector the target names
    bool chosen = {};                                // the one brightness takes
};

struct BacklightStep {
    bool class_listed = false;            // /sys/class/backlight could be opened
    std::optional<FailureKind> failure = {};   // the search's own
    const List<BacklightSeen>* entries = nullptr;
    const BacklightSeen* chosen = nullptr;
};

struct PanelValueStep {
    std::string_view device = {};
    Result<PanelReading> reading = fail(FailureKind::Unexpected);
    Result<std::uint8_t> percent = fail(FailureKind::Unexpected);
    // Each value file's text when one does not read as a number.
    std::string_view brightness_text = {};
    std::string_view maximum_text = {};
};

struct NotReached {
    StepName name = {};
};

using StepFacts =
    std::variant<DdcutilStep, DetectStep, ListingStep, AddressStep, GetvcpStep, BacklightStep, PanelValueStep, NotReached>;

// What is to be done, by kind; render_hints.cpp words each one from the
// facts around it (its step, its connector, the machine's).
enum class Fix : unsigned char {
    none,
    // ddcutil
    install_ddcutil, put_usr_bin_on_path, make_ddcutil_executable, ddcutil_cannot_start,
    // the cache and the detect run
    remove_unexaminable_cache, remove_oversized_cache, remove_unreadable_cache, detect_timed_out,
    detect_output_too_long, detect_warnings_too_long, detect_cannot_run, load_i2c_dev, config_refused,
    detect_fails, cache_write_refused, cache_of_another_user,
    // the listing
    old_ddcutil, no_connector_lines, cache_older_than_monitors, switch_ddc_on, monitor_excluded,
    phantom_display, busy_display, outside_a_block, no_such_connector, nothing_plugged_in, device_access,
    monitor_not_listed, name_on_two_cards,
    // the kernel's word
    listing_contradicted, listing_untrusted, kernel_disagrees_with_ddcutil,
    // getvcp
    getvcp_timed_out, monitor_gone, monitor_without_ddc, feature_unsupported, getvcp_fails, no_value_in_answer,
    value_not_a_number, getvcp_output_too_long, getvcp_warnings_too_long, getvcp_cannot_run,
    // the panel
    backlight_path_too_long, no_backlight_class, backlight_class_empty, ask_for_other_panel, no_backlight_names_it,
    values_unreadable, maximum_is_zero, brightness_over_maximum,
    // set
    set_verifies,
    // the machine
    create_group_i2c, join_group_i2c, install_our_file, sleep_multiplier, ignore_mmid_with_ddcutil_1,
    exclude_monitor_without_ddc, run_without_sudo, attach_i2c_buses,
};

// How a name that the kernel does not have is near one that it has.
enum class NameSlip : unsigned char { none, blanks, dash_look_alike, letter_case, card_prefix, close };

struct Advice {
    Fix fix = Fix::none;
    const DeviceAccess* access = nullptr;  // device_access and the like
    std::string_view text = {};                 // a line of ddcutil's, a model, a name
    std::uint64_t number = 0;              // a bus, a uid, an index: as the kind says
};

struct Step {
    StepFacts facts = {};
    Status status = Status::not_run;
    FailureKind error = FailureKind::Unexpected;  // failed: brightness's failure here
    Advice advice = {};  // why it failed, or what its warning is about
};

struct ConnectorReport {
    std::string_view connector = {};
    const DrmConnector* drm = nullptr;  // the kernel's connector of that name, if any
    bool panel = false;
    bool nothing_connected = false;  // an empty port, a writeback connector
    int answer = -1;
    const Step* failed = nullptr;  // where the road ends, when it does
    std::optional<FailureKind> set_error = {};
    Advice set_advice = {};  // what "brightness set" would meet besides
    List<const Step*> steps = {};
};

struct I2cDevCheck {
    bool loaded = {};
    bool needed = {};  // a monitor is connected
};
struct BusCheck {
    const DeviceAccess* access = {};
    std::uint32_t bus = {};
};
struct BusesCheck {
    std::size_t displays = {};
    std::size_t others = {};
};
struct UserCheck {};
struct GroupCheck {
    std::optional<gid_t> gid = {};
    bool in_session = {};
    bool listed = {};  // /etc/group lists the user
};
struct BacklightCheck {
    std::string_view device = {};
    const DeviceAccess* access = {};
};
struct InstalledCheck {
    OurFile file = {};
};
struct ConfigCheck {};
struct SleepMultiplierCheck {};
struct IgnoredModelCheck {
    std::string_view model = {};
};
struct NoDdcMonitorCheck {
    std::string_view connector = {};
    std::string_view model = {};  // ddcutil's monitor model id; empty when the block does not say
};
struct RootViewCheck {
    uid_t user = {};
};
using CheckFacts = std::variant<I2cDevCheck, BusCheck, BusesCheck, UserCheck, GroupCheck, BacklightCheck, InstalledCheck,
                                ConfigCheck, SleepMultiplierCheck, IgnoredModelCheck, NoDdcMonitorCheck, RootViewCheck>;

struct Check {
    CheckFacts facts = {};
    Status status = Status::ok;
    Advice advice = {};
};
