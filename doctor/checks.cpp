// The machine's checks, for a run without a connector: the module and the
// display adapters' buses, the user and the group i2c, the backlights,
// our installed files, ddcutil's configuration and the monitors without
// DDC/CI, and whose view this is.
#include "brightness/connector_name.hpp"
#include "common/dir_listing.hpp"
#include "common/path_buffer.hpp"
#include "doctor/gather.hpp"

const List<Check>* check_machine(Machine& machine) {
    using Kind = Check::Kind;
    Memory& memory = machine.memory;
    auto* checks = memory.make<List<Check>>();
    if (checks == nullptr) return nullptr;
    const auto add = [&](Check check) { checks->append(memory, check); };
    const auto closed = [](const DeviceAccess* access) { return access != nullptr && !access->allowed; };

    // A monitor's bus failing fails; an empty port's, and the module where
    // no monitor is connected, only warn or pass.
    const bool needed = machine.monitor_connected();
    add({.kind = Kind::i2c_dev, .status = machine.i2c_dev_loaded() || !needed ? Status::ok : Status::failed,
         .advice = {machine.i2c_dev_loaded() || !needed ? Fix::none : Fix::load_i2c_dev}, .loaded = machine.i2c_dev_loaded()});
    Check count{.kind = Kind::buses};
    for (const I2cBus& bus : machine.buses()) {
        if (!bus.display_adapter) {
            ++count.others;
            continue;
        }
        ++count.number;
        const DeviceAccess* access = machine.bus_access(bus.number);
        bool monitor_on_it = false;
        for (const DrmConnector& connector : machine.connectors()) {
            monitor_on_it |= connector.bus == bus.number && connector.status == "connected";
        }
        add({.kind = Kind::bus, .status = !closed(access) ? Status::ok : monitor_on_it ? Status::failed : Status::warning,
             .advice = {.fix = closed(access) ? Fix::device_access : Fix::none, .access = access}, .access = access,
             .number = bus.number});
    }
    const bool no_bus = count.number == 0 && needed && machine.i2c_dev_loaded();
    count.status = no_bus ? Status::warning : Status::ok;
    count.advice = {no_bus ? Fix::attach_i2c_buses : Fix::none};
    if (machine.i2c_dev_loaded()) add(count);

    const Accounts& accounts = machine.accounts();
    add({.kind = Kind::user});
    if (accounts.sudo_user()) add({.kind = Kind::sudo, .status = Status::warning, .advice = {Fix::run_without_sudo}});
    const std::optional<gid_t> i2c = accounts.group_id("i2c");
    if (accounts.viewer() == 0 || (i2c && accounts.viewer_in_group(*i2c))) {
        add({.kind = Kind::group_i2c});
    } else {
        add({.kind = Kind::group_i2c, .status = Status::warning, .advice = {i2c ? Fix::join_group_i2c : Fix::create_group_i2c}});
    }

    DirListing backlights;
    List<std::string_view> devices;
    if (backlights.open(backlight_class_directory.data())) {
        for (auto next = backlights.next(); next && *next; next = backlights.next()) devices.append(memory, memory.copy((*next)->name));
    }
    for (const std::string_view device : devices) {
        PathBuffer<512> path;
        if (!path.assign({backlight_class_directory, "/", device, "/brightness"})) continue;
        const DeviceAccess* access = machine.device_access(DeviceAccess::Kind::backlight, path.view());
        add({.kind = Kind::backlight, .status = closed(access) ? Status::warning : Status::ok,
             .advice = {.fix = closed(access) ? Fix::device_access : Fix::none, .access = access}, .access = access, .name = device});
    }

    for (std::uint32_t file = 0; file < our_file_count; ++file) {
        const Installed& installed = machine.installed(static_cast<OurFile>(file));
        const bool in_place = !installed.path.empty() && installed.read_there;
        add({.kind = Kind::installed, .status = in_place ? Status::ok : Status::warning,
             .advice = {.fix = in_place ? Fix::none : Fix::install_our_file, .number = file}, .number = file});
    }

    const DdcutilConfig& config = machine.config();
    add({.kind = Kind::ddcutilrc, .status = config.unreadable ? Status::warning : Status::ok});
    const DdcutilVersion* version = machine.version();
    const bool ddcutil_2 = version != nullptr && version->major >= 2;
    if (!config.sleep_multiplier.empty() && ddcutil_2) {
        add({.kind = Kind::sleep_multiplier, .status = Status::warning, .advice = {Fix::sleep_multiplier}});
    }
    for (const std::string_view model : config.ignored_models) {
        const bool refused = version != nullptr && version->major < 2;
        add({.kind = Kind::ignored_model, .status = refused ? Status::failed : Status::ok,
             .advice = {refused ? Fix::ignore_mmid_with_ddcutil_1 : Fix::none}, .name = model});
    }
    // Monitors listed as "Invalid display", the laptop's own panel aside.
    for_each_block(take_shared_listing(machine), [&](const ListingBlock& block) {
        if (!block.header.starts_with("Invalid display") || block.connector.empty() || is_internal_panel(block.connector)) return;
        const std::string_view model = monitor_model_id(memory, block.text);
        add({.kind = Kind::monitor_without_ddc, .status = ddcutil_2 ? Status::warning : Status::ok,
             .advice = {.fix = ddcutil_2 ? Fix::exclude_monitor_without_ddc : Fix::none, .text = model}, .name = model,
             .connector = block.connector});
    });
    return checks;
}
