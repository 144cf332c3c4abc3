/*
 * Puts questions about the whole machine (buses, user, backlights, installed files, ddcutil) and
 * gathers the answers in one list, each with a status and advice. The check functions take their
 * facts from Machine and hand results to Checks, which appends them in the order they come, so the
 * calls in check_machine set the order of the report. A bad result does not keep the later checks
 * from running.
 */
#include "brightness/connector_name.hpp"
#include "common/dir_listing.hpp"
#include "common/path_buffer.hpp"
#include "doctor/ddcutil_facts.hpp"
#include "doctor/listing.hpp"
#include "doctor/walks.hpp"

namespace {

// The list is made in the machine's memory and not in this object, so the pointer from list()
// stays good after the Checks in check_machine is gone.
class Checks {
public:
    explicit Checks(Machine& machine) : machine_(machine), list_(machine.memory.make<List<Check>>()) {}
    void add(CheckFacts facts, Status status, Advice advice = {}) {
        // When no list could be made, results are dropped here and check_machine returns null, so
        // its caller has to be ready for that.
        if (list_ != nullptr) list_->append(machine_.memory, Check{facts, status, advice});
    }
    const List<Check>* list() const { return list_; }

private:
    Machine& machine_;
    List<Check>* list_;
};

// Without i2c-dev the function ends after one result, since there are no bus devices to look at.
// That result is a failure only while a monitor is connected; a machine with none has no need of
// the module.
void check_buses(Machine& machine, Checks& checks) {
    const bool needed = machine.monitor_connected();
    if (!machine.i2c_dev_loaded()) {
        checks.add(I2cDevCheck{false, needed}, needed ? Status::failed : Status::ok, {needed ? Fix::load_i2c_dev : Fix::none});
        return;
    }
    checks.add(I2cDevCheck{true, needed}, Status::ok);
    BusesCheck count{0, 0};
    for (const I2cBus& bus : machine.buses()) {
        if (!bus.display_adapter) {
            ++count.others;
            continue;
        }
        ++count.displays;
        // A null access is reported as ok, with the null kept in the BusCheck, so whoever reads
        // the facts must test the pointer.
        const DeviceAccess* access = machine.bus_access(bus.number);
        if (access == nullptr || access->allowed) {
            checks.add(BusCheck{access, bus.number}, Status::ok);
            continue;
        }
        // A bus with a monitor on it now fails; an empty port's only warns.
        bool monitor_on_it = false;
        // A connector without a known bus holds an empty optional, which equals no number, so it
        // cannot turn the warning into a failure.
        for (const DrmConnector& connector : machine.connectors()) monitor_on_it |= connector.bus == bus.number && connector.status == "connected";
        checks.add(BusCheck{access, bus.number}, monitor_on_it ? Status::failed : Status::warning, {.fix = Fix::device_access, .access = access});
    }
    // Finding no display bus matters only with a monitor connected. Otherwise the counts are still
    // reported, as ok.
    const bool missing = count.displays == 0 && needed;
    checks.add(count, missing ? Status::warning : Status::ok, {missing ? Fix::attach_i2c_buses : Fix::none});
}

void check_user(Machine& machine, Checks& checks) {
    const Accounts& accounts = machine.accounts();
    checks.add(UserCheck{}, Status::ok);
    if (accounts.sudo_user()) checks.add(RootViewCheck{*accounts.sudo_user()}, Status::warning, {Fix::run_without_sudo});
    const std::optional<gid_t> i2c = accounts.group_id("i2c");
    const uid_t viewer = accounts.viewer();
    const bool listed = i2c && accounts.lists_member(*i2c, viewer);
    // Under sudo the process has the groups of root's session, not those of the user who called
    // it, so the group's member list stands in for them.
    const bool in_session = accounts.sudo_user() ? listed : i2c && accounts.in_group(*i2c);
    const GroupCheck group{i2c, in_session, listed};
    // Root needs no group. For others, being listed without having the group in this session still
    // warns, and the listed flag in the facts tells that case from not being a member.
    if (viewer == 0 || in_session) return checks.add(group, Status::ok);
    checks.add(group, Status::warning, {i2c ? Fix::join_group_i2c : Fix::create_group_i2c});
}

// A class directory that cannot be opened adds no result at all. The names are collected first, as
// copies in the machine's memory, because the BacklightCheck facts go on pointing at them after
// the listing is closed.
void check_backlights(Machine& machine, Checks& checks) {
    DirListing listing;
    if (!listing.open(backlight_class_directory.data())) return;
    List<std::string_view> devices;
    for (auto next = listing.next(); next && *next; next = listing.next()) devices.append(machine.memory, machine.memory.copy((*next)->name));
    for (const std::string_view device : devices) {
        PathBuffer<512> path;
        // A device whose path does not fit the buffer is passed over without a result.
        if (!path.assign({backlight_class_directory, "/", device, "/brightness"})) continue;
        const DeviceAccess* access = machine.device_access(DeviceAccess::Kind::backlight, path.view());
        if (access == nullptr || access->allowed) {
            checks.add(BacklightCheck{device, access}, Status::ok);
        } else {
            checks.add(BacklightCheck{device, access}, Status::warning, {.fix = Fix::device_access, .access = access});
        }
    }
}

void check_installed(Machine& machine, Checks& checks) {
    // The index is cast straight to OurFile, so our_file_count must match the enumerators, which
    // have to run from 0 without gaps. The same index goes into the advice as its number: 2 is
    // cache_rule.
    for (std::size_t i = 0; i < our_file_count; ++i) {
        const auto file = static_cast<OurFile>(i);
        const Installed& installed = machine.installed(file);
        const bool in_place = !installed.path.empty() && installed.read_there;
        checks.add(InstalledCheck{file}, in_place ? Status::ok : Status::warning,
                   {.fix = in_place ? Fix::none : Fix::install_our_file, .number = i});
    }
}

void check_ddcutil(Machine& machine, Checks& checks) {
    const DdcutilConfig& config = machine.config();
    checks.add(ConfigCheck{}, config.unreadable ? Status::warning : Status::ok);
    const DdcutilVersion* version = version_number(machine.ddcutil());
    // An unknown version counts neither as 2 nor as older than 2, so the version-dependent results
    // below stay ok or are left out instead of warning on a guess.
    const bool ddcutil_2 = version != nullptr && version->major >= 2;
    if (!config.sleep_multiplier.empty() && ddcutil_2) checks.add(SleepMultiplierCheck{}, Status::warning, {Fix::sleep_multiplier});
    for (const std::string_view model : config.ignored_models) {
        if (version != nullptr && version->major < 2) {
            checks.add(IgnoredModelCheck{model}, Status::failed, {Fix::ignore_mmid_with_ddcutil_1});
        } else {
            checks.add(IgnoredModelCheck{model}, Status::ok);
        }
    }
    // Monitors listed as "Invalid display", the laptop's own panel aside.
    for_each_block(take_shared_listing(machine), [&](const ListingBlock& block) {
        // A block without a connector is skipped, as there would be no name to report the monitor
        // under.
        if (!block.header.starts_with("Invalid display") || block.connector.empty() || is_internal_panel(block.connector)) return;
        const NoDdcMonitorCheck monitor{block.connector, monitor_model_id(machine.memory, block.text)};
        checks.add(monitor, ddcutil_2 ? Status::warning : Status::ok,
                   {.fix = ddcutil_2 ? Fix::exclude_monitor_without_ddc : Fix::none, .text = monitor.model});
    });
}

}  // namespace

const List<Check>* check_machine(Machine& machine) {
    Checks checks(machine);
    check_buses(machine, checks);
    check_user(machine, checks);
    check_backlights(machine, checks);
    check_installed(machine, checks);
    check_ddcutil(machine, checks);
    return checks.list();
}
