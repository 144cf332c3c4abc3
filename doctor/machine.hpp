// The facts of a doctor's run that every connector shares. The cheap ones
// (accounts, connectors, buses, ddcutil's configuration, our installed
// files) are gathered at the start, since the words draw on them; the
// ddcutil steps when a monitor first needs them, once.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "brightness/detect_cache.hpp"
#include "doctor/accounts.hpp"
#include "doctor/facts.hpp"
#include "doctor/memory.hpp"

// How long a run of ddcutil may take before the doctor gives up on it.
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
    // Whether a monitor is plugged in: the kernel says connected for a
    // connector that is not a panel's.
    bool monitor_connected() const;

    // The ddcutil step: which program a request starts, and its version.
    const Step& ddcutil_step();
    const DdcutilStep& ddcutil();
    // The detect step that the monitors' walks share: the first walk takes
    // it through brightness's steps, the others take the same, and the
    // listing it got (empty until then, or when it failed).
    Step* detect_step = nullptr;
    std::string_view listing;
    // For the words, which gather nothing: the facts of the two shared
    // steps when they were taken, else none.
    const DdcutilStep* ddcutil_facts() const;
    const DetectStep* detect_facts() const;
    // The doctor's own detect runs, each once: the one a request runs
    // where the cache is not fresh, and one for a second detect (a listing
    // that decided nothing; what the cache's owner would get now).
    const DdcutilRun& detect_run(bool again);
    const DdcutilRun* detect_again_facts() const { return detect_again_; }

    // ddcutil with brightness's stream limits and the doctor's time limit.
    DdcutilRun run_ddcutil(std::span<const std::string_view> arguments, std::size_t stdout_limit, ProgramPath* started = nullptr);

    // What the user whose view this is may do with a device a request opens.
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
// each file of ours, and where it is in the source tree.
struct OurFileSpec {
    std::string_view name;
    std::string_view label;   // the check's: the name, with its directory where two share it
    std::string_view source;  // in the source tree
    std::span<const std::string_view> directories;  // the first is where a copy goes
};
const OurFileSpec& our_file(OurFile file);
