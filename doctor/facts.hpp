// What brightness-doctor finds, as typed facts and nothing else: each step
// of brightness's road records what it met (one struct a step, held in a
// std::variant), each machine check what it looked at, and whatever needs
// doing is named as a Fix. The words for all of it are render_*.cpp's.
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
#include "doctor/memory.hpp"

enum class Status : unsigned char { ok, warning, failed, not_run };

// A file as lstat or stat and faccessat (with the effective ids) see it;
// with an access list beyond the mode's (udev's "uaccess" tag leaves one
// for the user at the seat) and the users it names.
struct FileFacts {
    bool exists = false;
    FailureKind missing = FailureKind::FileNotFound;
    struct stat status = {};
    bool has_acl = false;
    const List<uid_t>* acl_users = nullptr;
    bool accessible = false;  // for the rights asked about
};

// A device that a request opens (a bus read-write for ddcutil, a
// backlight's brightness for "set"), and whether the user whose view this
// is may: this process, or under sudo SUDO_UID's user.
struct DeviceAccess {
    enum class Kind : unsigned char { bus, backlight } kind;
    std::string_view path = {};
    FileFacts file = {};
    bool allowed = false;
};

// The files of ours that udev and systemd read, and where each was found
// (empty: nowhere; read_there false: under /usr/local, which they do not read).
enum class OurFile : unsigned char { i2c_rule, backlight_rule, cache_rule, sysusers, modules_load, udev_program, sleep_hook };
inline constexpr std::size_t our_file_count = 7;
struct Installed {
    std::string_view path = {};
    bool read_there = true;
};

struct DrmConnector {
    std::string_view entry = {};   // card0-DP-1
    std::string_view name = {};    // DP-1, as brightness is asked for it
    std::string_view status = {};  // connected, disconnected, unknown; empty when unreadable
    std::optional<std::uint32_t> bus = {};
    std::string_view model = {};  // the monitor's name in the kernel's EDID
    bool name_shared = false;     // another card has a connector of this name
};

struct I2cBus {
    std::uint32_t number;
    bool display_adapter;  // under a PCI device of class 0x03xxxx, as our udev rule asks
};

// One run of ddcutil, made with the doctor's time limit.
struct DdcutilRun {
    std::span<const std::string_view> arguments = {};
    std::optional<FailureKind> failure = {};  // it could not run, or was given up on
    Termination termination{Termination::Kind::exited, 0};
    std::string_view output = {};
    std::string_view errors = {};
    std::uint64_t nanoseconds = 0;
    bool exited_zero() const { return !failure && termination.succeeded(); }
};

struct DdcutilVersion {
    std::uint32_t major, minor, patch;
    auto operator<=>(const DdcutilVersion&) const = default;
};
// "ddcutil 2.2.0-dev": the text up to the first blank, the numbers at its start.
struct VersionLine {
    std::string_view text = {};
    std::optional<DdcutilVersion> number = {};
};

// ddcutil's configuration file and the options in it that change a request.
struct DdcutilConfig {
    std::string_view path = {};  // empty: none
    bool unreadable = false;
    List<std::string_view> option_lines = {};
    std::string_view sleep_multiplier = {};
    List<std::string_view> ignored_models = {};  // --ignore-mmid values
    bool noverify = false;
};

// Whether write_detect_cache would succeed now, and if not the reason.
struct CacheWriteForecast {
    std::optional<FailureKind> refusal = {};
    enum class Reason : unsigned char {
        none, directory_not_writable, no_inodes, no_space, file_size_limit, another_users_entry, directory_at_name,
    } reason = Reason::none;
    std::uint64_t available_bytes = 0;  // no_space
    std::uint64_t limit_bytes = 0;      // file_size_limit
};

enum class StepName : unsigned char { ddcutil, detect, listing, address, getvcp, backlight, panel_value };

struct DdcutilStep {
    std::string_view path = {};  // the program the search found
    DdcutilRun run = {};         // "ddcutil --version"
    std::optional<VersionLine> version = {};
    bool started() const;
};

// The cache as brightness finds it, and where brightness would run detect,
// the doctor's own run and whether brightness could write its listing. A
// request that the first listing could not decide runs detect `again`.
struct DetectStep {
    bool again = false;
    FileFacts cache = {};  // lstat of the name
    std::int64_t age_s = 0;
    std::optional<FailureKind> inspect_failure = {};
    DetectCacheState::Verdict verdict = DetectCacheState::Verdict::cannot_open;
    std::optional<FailureKind> read_failure = {};
    bool ran = false;
    DdcutilRun run = {};
    CacheWriteForecast write = {};
};

// Where a listing names the connector, and why that counts or not.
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
    std::string_view entry = {};               // the line's connector with its card: card0-DP-1
    std::string_view listing = {};             // the whole listing read
};

// What the kernel says of the block's bus, and whether the listing may
// decide where it says nothing (a request's own detect, or a cache of this
// user's or root's): `may`, the request goes on with it.
struct AddressStep {
    std::string_view drm_connector = {};
    std::optional<std::uint32_t> bus = {};
    std::optional<KernelBusAnswer> kernel = {};
    std::optional<std::uint32_t> kernel_bus = {};  // the bus the kernel gives the connector
    bool from_cache = false;
    bool trusted = false;
    bool may = false;
};

struct GetvcpStep {
    DdcutilRun run = {};
    Result<std::uint8_t> value = fail(FailureKind::Unexpected);
};

struct BacklightSeen {
    std::string_view name = {};
    bool is_link = false;
    std::string_view target = {};  // the "device" link's, when it could be read
    std::optional<FailureKind> target_failure = {};
    std::optional<std::string_view> connector = {};  // the connector the target names
    bool chosen = false;                             // the one brightness takes
};

struct BacklightStep {
    bool class_listed = false;
    std::optional<FailureKind> failure = {};  // the search's own
    const List<BacklightSeen>* entries = nullptr;
    const BacklightSeen* chosen = nullptr;
};

struct PanelValueStep {
    std::string_view device = {};
    Result<PanelReading> reading = fail(FailureKind::Unexpected);
    Result<std::uint8_t> percent = fail(FailureKind::Unexpected);
    std::string_view brightness_text = {};  // the files' text, when one does not read
    std::string_view maximum_text = {};
};

struct NotReached {
    StepName name;
};

using StepFacts =
    std::variant<DdcutilStep, DetectStep, ListingStep, AddressStep, GetvcpStep, BacklightStep, PanelValueStep, NotReached>;

// How a name that the kernel does not have is near one that it has.
enum class NameSlip : unsigned char { none, blanks, dash_look_alike, letter_case, card_prefix, close };

// What is to be done, by kind; render_hints.cpp words each one from the
// facts around it.
enum class Fix : unsigned char {
    none,
    install_ddcutil, put_usr_bin_on_path, make_ddcutil_executable, ddcutil_cannot_start,
    remove_unexaminable_cache, remove_oversized_cache, remove_unreadable_cache, detect_timed_out, detect_output_too_long,
    detect_warnings_too_long, detect_cannot_run, load_i2c_dev, config_refused, detect_fails, cache_write_refused,
    cache_of_another_user,
    old_ddcutil, no_connector_lines, cache_older_than_monitors, switch_ddc_on, monitor_excluded, phantom_display,
    busy_display, outside_a_block, no_such_connector, nothing_plugged_in, device_access, monitor_not_listed,
    name_on_two_cards, listing_contradicted, listing_untrusted, kernel_disagrees_with_ddcutil,
    getvcp_timed_out, monitor_gone, monitor_without_ddc, feature_unsupported, getvcp_fails, no_value_in_answer,
    value_not_a_number, getvcp_output_too_long, getvcp_warnings_too_long, getvcp_cannot_run,
    backlight_path_too_long, no_backlight_class, backlight_class_empty, ask_for_other_panel, no_backlight_names_it,
    values_unreadable, maximum_is_zero, brightness_over_maximum, set_verifies,
    create_group_i2c, join_group_i2c, install_our_file, sleep_multiplier, ignore_mmid_with_ddcutil_1,
    exclude_monitor_without_ddc, run_without_sudo, attach_i2c_buses,
};

struct Advice {
    Fix fix = Fix::none;
    const DeviceAccess* access = nullptr;  // device_access
    std::string_view text = {};            // a line of ddcutil's, a model, a name
    std::uint64_t number = 0;              // a uid, an index, a slip, a maximum: as the kind says
};

struct Step {
    StepFacts facts = {};
    Status status = Status::not_run;
    FailureKind error = FailureKind::Unexpected;  // failed: brightness's failure here
    Advice advice = {};                           // why it failed, or what its warning is about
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

// A machine check: what it looked at (the device, the bus, the file of
// ours, the model, the user: as its kind says), how it stands, the fix.
struct Check {
    enum class Kind : unsigned char {
        i2c_dev, bus, buses, user, group_i2c, backlight, installed, ddcutilrc, sleep_multiplier, ignored_model,
        monitor_without_ddc, sudo,
    } kind;
    Status status = Status::ok;
    Advice advice = {};
    const DeviceAccess* access = nullptr;  // bus, backlight
    std::string_view name = {};            // backlight: the device; ignored_model, monitor_without_ddc: the model
    std::string_view connector = {};       // monitor_without_ddc
    std::uint32_t number = 0;              // bus: its number; installed: the OurFile; buses: the displays'
    std::uint32_t others = 0;              // buses: the others'
    bool loaded = false;                   // i2c_dev
};
