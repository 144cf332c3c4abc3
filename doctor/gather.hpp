// How the doctor gathers its facts: the files and accounts of the machine,
// the kernel's connectors and buses, ddcutil and its configuration, the
// listing, and the walks of brightness's steps. Nothing here writes, and
// nothing here words anything.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "brightness/listing_cursor.hpp"
#include "doctor/facts.hpp"

// system_files.cpp: lstat (`follow` false) or stat, the access list, then
// faccessat with the effective ids for `rights` (R_OK, W_OK, ...); whether
// anything stands at a path; a regular file whole (at most `limit` bytes,
// opened without blocking on a FIFO); one read of a sysfs attribute,
// trimmed of line feeds. None where they cannot be read.
FileFacts inspect_file(Memory& memory, const char* path, bool follow, int rights);
bool path_exists(const char* path);
std::optional<std::string_view> read_small_file(Memory& memory, const char* path, std::size_t limit);
std::optional<std::string_view> read_attribute(Memory& memory, const char* path);

// accounts.cpp: users and groups from /etc/passwd and /etc/group read as
// text (a static program has no name service switch to ask), this
// process's ids, and whose view is given: its own, or under sudo the user
// who ran sudo (SUDO_UID).
class Accounts {
public:
    void load(Memory& memory, const char* passwd_path = "/etc/passwd", const char* group_path = "/etc/group");
    std::optional<std::string_view> user_name(uid_t uid) const;
    std::optional<std::string_view> group_name(gid_t gid) const;
    std::optional<gid_t> group_id(std::string_view name) const;
    // Whether /etc/group lists the user in the group (which a session takes
    // on only at its next login), or /etc/passwd gives it as theirs.
    bool lists_member(gid_t group, uid_t user) const;
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }
    std::span<const gid_t> groups() const { return groups_; }
    // The session's groups: the effective group and the supplementary ones.
    bool in_group(gid_t gid) const;
    std::optional<uid_t> sudo_user() const { return sudo_user_; }
    uid_t viewer() const { return sudo_user_.value_or(uid_); }
    // Whether the viewer is in the group: this session's groups, or for
    // SUDO_UID's user what /etc/group says.
    bool viewer_in_group(gid_t gid) const { return sudo_user_ ? lists_member(gid, *sudo_user_) : in_group(gid); }
    // Whether the viewer may open the file with `rights`: this process's
    // faccessat, or for SUDO_UID's user by the mode, groups and access list.
    bool viewer_may(const FileFacts& file, int rights) const;

private:
    std::string_view passwd_, group_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    std::span<const gid_t> groups_;
    std::optional<uid_t> sudo_user_;
};

// sysfs.cpp: every DRM connector (card<N>-<name>) of the class, sorted by
// name then card; the first of a name; whether i2c-dev is loaded; the I2C
// buses in the order of their numbers; the monitor's name in an EDID (its
// display product name descriptor).
inline constexpr std::string_view drm_class_directory = "/sys/class/drm";
const List<DrmConnector>* list_drm_connectors(Memory& memory, std::string_view class_directory = drm_class_directory);
const DrmConnector* find_drm_connector(const List<DrmConnector>& connectors, std::string_view name);
bool is_i2c_dev_loaded();
const List<I2cBus>* list_i2c_buses(Memory& memory);
std::string_view monitor_name_in_edid(std::string_view edid);
// The connector a mistyped name most likely means: the same but for blanks
// around it, a dash that only looks like '-', the letter case, a "cardN-"
// in front, or the dashes and the "A" of HDMI-A (HDMI-1, DP1).
struct NameSuggestion {
    const DrmConnector* connector = nullptr;
    NameSlip slip = NameSlip::none;
};
NameSuggestion suggest_connector(const List<DrmConnector>& connectors, std::string_view asked);

// ddcutil_facts.cpp: the version in the first line of "ddcutil --version";
// what each version does: "DRM connector:" lines from 1.3.0 on (where the
// driver links a connector to its bus), a connector found by its EDID
// where it does not from 2.0 on, a set value read back in 1.x and from
// 2.2.2 on; ddcutil's configuration file ($XDG_CONFIG_HOME/ddcutil/ddcutilrc,
// HOME's .config where that is not set, else the first of $XDG_CONFIG_DIRS,
// /etc/xdg where that is not set) and the options of its [global] and
// [ddcutil] sections; the first non-blank line of a stream.
std::optional<VersionLine> parse_version_output(std::string_view output);
inline constexpr DdcutilVersion first_version_listing_connectors{1, 3, 0};
inline constexpr DdcutilVersion first_version_matching_edids{2, 0, 0};
bool verifies_setvcp(const DdcutilVersion& version);
const DdcutilVersion* version_number(const DdcutilStep& step);
const DdcutilConfig* read_ddcutil_config(Memory& memory);
void parse_ddcutil_config(Memory& memory, std::string_view text, DdcutilConfig& config);
std::string_view first_line(std::string_view text);
// ASCII letters compared without their case (ddcutilrc's keys, connector names).
bool equals_ignoring_case(std::string_view a, std::string_view b);

// listing.cpp: the line that counts for a request (the first one that
// does), else the first that names the connector without counting, and
// why; the blocks as people read them (a header line to the next), each
// handed to `visit`; ddcutil's model id of a block as --ignore-mmid takes
// it ("DEL-DELL_U2415-41144"; empty unless the block says all three) and
// its "Model:"; whether any line names a connector.
ListingStep locate_in_listing(std::string_view listing, std::string_view connector);
struct ListingBlock {
    std::string_view header, text, entry, connector;  // entry, connector: its first DRM connector line's
};
template <class Visit>
void for_each_block(std::string_view listing, Visit visit);
std::string_view monitor_model_id(Memory& memory, std::string_view block);
std::string_view monitor_model(std::string_view block);
bool lists_any_connector(std::string_view listing);

// The facts of a run that every connector shares: the cheap ones gathered
// at the start (the words draw on them), ddcutil's steps on first use.
inline constexpr std::uint32_t default_time_limit_s = 20;
class Machine {
public:
    Machine(Memory& memory, std::uint32_t time_limit_s, const char* cache_path = detect_cache_path);
    Memory& memory;
    const std::uint32_t time_limit_s;
    const char* const cache_path;

    const Accounts& accounts() const { return accounts_; }
    const List<DrmConnector>& connectors() const { return *connectors_; }
    const List<I2cBus>& buses() const { return *buses_; }
    const DdcutilConfig& config() const { return *config_; }
    const Installed& installed(OurFile file) const { return installed_[static_cast<std::size_t>(file)]; }
    bool i2c_dev_loaded() const { return i2c_dev_loaded_; }
    bool monitor_connected() const;  // the kernel says connected for a connector that is not a panel's

    // Which ddcutil a request starts, and its version.
    const Step& ddcutil_step();
    const DdcutilVersion* version() { return version_number(ddcutil()); }
    const DdcutilStep& ddcutil();
    const DdcutilStep* ddcutil_facts() const;
    // The detect step that the monitors' walks share (the first records
    // it) and the listing it got; empty until then, or when it failed.
    Step* detect_step = nullptr;
    std::string_view listing;
    const DetectStep* detect_facts() const;
    // The doctor's own detect runs, each once: the one a request runs where
    // the cache is not fresh, and a second (what a listing that decided
    // nothing is replaced with; what the cache's owner would get now).
    const DdcutilRun& detect_run(bool again);
    const DdcutilRun* detect_again_facts() const { return detect_again_; }
    // ddcutil with brightness's stream limits and the doctor's time limit.
    DdcutilRun run_ddcutil(std::span<const std::string_view> arguments, std::size_t stdout_limit, ProgramPath* started = nullptr);
    const DeviceAccess* device_access(DeviceAccess::Kind kind, std::string_view path);
    const DeviceAccess* bus_access(std::uint32_t bus);

private:
    Accounts accounts_;
    const List<DrmConnector>* connectors_;
    const List<I2cBus>* buses_;
    const DdcutilConfig* config_;
    std::array<Installed, our_file_count> installed_{};
    bool i2c_dev_loaded_;
    Step* ddcutil_step_ = nullptr;
    const DdcutilRun* detect_first_ = nullptr;
    const DdcutilRun* detect_again_ = nullptr;
};

// Where udev, systemd-sysusers, systemd-modules-load and systemd-sleep read
// a file of ours (the first directory is where a copy goes), and its
// source in the tree.
struct OurFileSpec {
    std::string_view name, label, source;
    std::span<const std::string_view> directories;
};
const OurFileSpec& our_file(OurFile file);

// cache_forecast.cpp: whether brightness could write the detect cache
// now, told without writing: write_detect_cache creates a file beside the
// cache, writes the listing and renames it over the name, and each can be
// refused for reasons there to be read.
CacheWriteForecast forecast_cache_write(const char* cache_path, std::size_t listing_size);

// walk_*.cpp, checks.cpp: brightness's road for one connector, step by
// step as brightness takes it, and the machine's checks. nullptr only when
// memory ran out. The listing the walks share, for the checks.
ConnectorReport* walk_monitor(Machine& machine, std::string_view connector);
ConnectorReport* walk_panel(Machine& machine, std::string_view connector,
                            std::string_view class_directory = backlight_class_directory);
const List<Check>* check_machine(Machine& machine);
std::string_view take_shared_listing(Machine& machine);

template <class Visit>
void for_each_block(std::string_view listing, Visit visit) {
    ListingBlock block;
    bool open = false;
    for (ListingCursor cursor(listing); const std::optional<ListingLine> line = cursor.next();) {
        if (line->header) {
            if (open) visit(block);
            block = ListingBlock{line->text, line->text, {}, {}};
            open = true;
        }
        if (!open || line->text.empty()) continue;
        block.text = std::string_view(block.header.data(), static_cast<std::size_t>(line->text.end() - block.header.begin()));
        if (block.entry.empty() && line->connector) {
            block.entry = line->drm_connector;
            block.connector = *line->connector;
        }
    }
    if (open) visit(block);
}
