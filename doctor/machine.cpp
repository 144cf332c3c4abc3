#include "doctor/gather.hpp"

#include <unistd.h>

#include <functional>

#include "brightness/connector_name.hpp"
#include "brightness/ddcutil.hpp"
#include "common/clock.hpp"
#include "common/decimal.hpp"
#include "common/path_buffer.hpp"
#include "common/text.hpp"

namespace {

// find_installed reports the first directory that holds the file, so the order decides which copy
// is named.
constexpr std::string_view udev_rules_directories[] = {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d",
                                                      "/lib/udev/rules.d"};
constexpr std::string_view sysusers_directories[] = {"/etc/sysusers.d", "/run/sysusers.d", "/usr/lib/sysusers.d", "/lib/sysusers.d"};
constexpr std::string_view modules_load_directories[] = {"/etc/modules-load.d", "/run/modules-load.d", "/usr/lib/modules-load.d",
                                                        "/lib/modules-load.d"};
constexpr std::string_view udev_program_directories[] = {"/usr/lib/udev", "/lib/udev"};
constexpr std::string_view system_sleep_directories[] = {"/usr/lib/systemd/system-sleep", "/lib/systemd/system-sleep"};

// Indexed by the value of OurFile, so the rows must stay in the order of that enum. Two pairs of
// rows share a name and differ only in their directories.
const OurFileSpec our_files[our_file_count] = {
    {"90-brightness-i2c.rules", "90-brightness-i2c.rules", "packaging/90-brightness-i2c.rules", udev_rules_directories},
    {"90-brightness-backlight.rules", "90-brightness-backlight.rules", "packaging/90-brightness-backlight.rules",
     udev_rules_directories},
    {"90-brightness-detect-cache.rules", "90-brightness-detect-cache.rules", "packaging/90-brightness-detect-cache.rules",
     udev_rules_directories},
    {"brightness-i2c.conf", "sysusers.d/brightness-i2c.conf", "packaging/brightness-i2c.sysusers.conf",
     sysusers_directories},
    {"brightness-i2c.conf", "modules-load.d/brightness-i2c.conf", "packaging/brightness-i2c.modules-load.conf",
     modules_load_directories},
    {"brightness-detect-cache", "udev/brightness-detect-cache", "packaging/brightness-detect-cache",
     udev_program_directories},
    {"brightness-detect-cache", "system-sleep/brightness-detect-cache", "packaging/brightness-detect-cache",
     system_sleep_directories},
};

// Where the file is: one of its reader's directories, else the same place
// under /usr/local (where `cmake --install` puts it by default), which
// nobody reads.
Installed find_installed(Memory& memory, const OurFileSpec& ours) {
    PathBuffer<512> path;
    for (const std::string_view directory : ours.directories) {
        // The flag tells whether the file lies where its reader looks: true here, false for the
        // copies under /usr/local.
        if (path.assign({directory, "/", ours.name}) && path_exists(path.c_str())) return {memory.copy(path.view()), true};
    }
    for (const std::string_view directory : ours.directories) {
        // Dropping the five bytes of "/usr/" turns "/usr/lib/udev" into "/usr/local/lib/udev".
        // Directories under /etc, /run and /lib have no such counterpart and are passed over.
        if (directory.starts_with("/usr/") && path.assign({"/usr/local/", directory.substr(5), "/", ours.name}) &&
            path_exists(path.c_str())) {
            return {memory.copy(path.view()), false};
        }
    }
    return {};
}

// The first ddcutil on the search path that this process may not run.
std::string_view denied_candidate(Memory& memory) {
    std::string_view rest = program_search_path();
    PathBuffer<4095> candidate;
    while (!rest.empty()) {
        const std::string_view directory = take_until(rest, ':');
        // Empty entries of the search path are skipped. The file must exist and refuse execution,
        // since access also fails for one that is absent.
        if (!directory.empty() && candidate.assign({directory, "/ddcutil"}) && path_exists(candidate.c_str()) &&
            ::access(candidate.c_str(), X_OK) != 0) {
            return memory.copy(candidate.view());
        }
    }
    return {};
}

}  // namespace

const OurFileSpec& our_file(OurFile file) { return our_files[static_cast<std::size_t>(file)]; }

Machine::Machine(Memory& run_memory, std::uint32_t time_limit, const char* cache)
    : memory(run_memory), time_limit_s(time_limit), cache_path(cache) {
    accounts_.load(memory);
    connectors_ = list_drm_connectors(memory);
    buses_ = list_i2c_buses(memory);
    config_ = read_ddcutil_config(memory);
    // Stored at the same index as its row in our_files, which is how installed() finds it again.
    for (std::size_t i = 0; i < our_file_count; ++i) installed_[i] = find_installed(memory, our_files[i]);
    i2c_dev_loaded_ = is_i2c_dev_loaded();
    // Out of memory, these stand empty; main sees the latch before using them.
    static const List<DrmConnector> no_connectors;
    static const List<I2cBus> no_buses;
    static const DdcutilConfig no_config;
    // The accessors dereference these pointers without a check, so none may stay null.
    if (connectors_ == nullptr) connectors_ = &no_connectors;
    if (buses_ == nullptr) buses_ = &no_buses;
    if (config_ == nullptr) config_ = &no_config;
}

bool Machine::monitor_connected() const {
    for (const DrmConnector& connector : *connectors_) {
        // The whole word is compared, so "disconnected" does not match.
        if (connector.status == "connected" && !is_internal_panel(connector.name)) return true;
    }
    return false;
}

DdcutilRun Machine::run_ddcutil(std::span<const std::string_view> arguments, std::size_t stdout_limit, ProgramPath* started) {
    DdcutilRun run;
    // The run outlives the caller's span, so it gets its own copies. If the array cannot be made,
    // the command still runs with the caller's arguments and only the record of them stays empty.
    if (auto* copied = memory.make_array<std::string_view>(arguments.size())) {
        for (std::size_t i = 0; i < arguments.size(); ++i) copied[i] = memory.copy(arguments[i]);
        run.arguments = std::span<const std::string_view>(copied, arguments.size());
    }
    const std::uint64_t start = monotonic_nanoseconds().value_or(0);
    // The limit is widened before it is multiplied: 20 seconds are 20,000,000,000 nanoseconds,
    // more than 32 bits hold.
    const Result<CommandResult> result =
        memory.watch(run_command(memory.arena(), arguments, {.stdout_bytes = stdout_limit, .stderr_bytes = ddcutil_stderr_limit},
                                 started, std::uint64_t{time_limit_s} * 1'000'000'000));
    // If the clock cannot be read the second time, the duration comes out as 0.
    run.nanoseconds = monotonic_nanoseconds().value_or(start) - start;
    if (!result) {
        run.failure = result.error();
    } else {
        run.termination = result->termination;
        run.output = result->stdout_bytes;
        run.errors = result->stderr_bytes;
    }
    return run;
}

const Step& Machine::ddcutil_step() {
    // The first call runs "ddcutil --version" and judges it; later calls return the stored step
    // with the same verdict and advice.
    if (ddcutil_step_ != nullptr) return *ddcutil_step_;
    static constexpr std::string_view arguments[] = {"ddcutil", "--version"};
    ProgramPath started;
    DdcutilStep facts{.path = {}, .run = run_ddcutil(arguments, 4096, &started), .version = {}};
    facts.path = memory.copy(started.view());
    // The output is parsed only after a clean exit; otherwise the version stays empty, which ends
    // in the warning below.
    if (facts.run.exited_zero()) facts.version = parse_version_output(facts.run.output);
    // Returned when the step cannot be stored. It holds NotReached, not a DdcutilStep, so
    // ddcutil() then falls back to its empty facts.
    static Step no_step{NotReached{StepName::ddcutil}};
    ddcutil_step_ = memory.make<Step>(Step{.facts = facts, .status = Status::ok});
    if (ddcutil_step_ == nullptr) return no_step;
    Step& step = *ddcutil_step_;
    const DdcutilVersion* version = version_number(facts);
    if (!facts.started()) {
        step.status = Status::failed;
        step.error = *facts.run.failure;
        switch (step.error) {
            case FailureKind::FileNotFound:
                // Not found on the search path though it stands in /usr/bin means that the path
                // lacks that directory; otherwise the program has to be installed.
                step.advice.fix = path_exists("/usr/bin/ddcutil") ? Fix::put_usr_bin_on_path : Fix::install_ddcutil;
                break;
            case FailureKind::AccessDenied: step.advice = {.fix = Fix::make_ddcutil_executable, .text = denied_candidate(memory)}; break;
            default: step.advice.fix = Fix::ddcutil_cannot_start; break;
        }
    } else if (version == nullptr || *version < first_version_listing_connectors) {
        // It starts, which is all a request needs of it here; the steps
        // below show what it then does.
        step.status = Status::warning;
    }
    return step;
}

// Starts ddcutil if no step is stored yet, unlike ddcutil_facts, which only reports what is
// already there and gives nullptr before that.
const DdcutilStep& Machine::ddcutil() {
    static const DdcutilStep none;
    const auto* facts = std::get_if<DdcutilStep>(&ddcutil_step().facts);
    return facts != nullptr ? *facts : none;
}

const DdcutilStep* Machine::ddcutil_facts() const {
    return ddcutil_step_ != nullptr ? std::get_if<DdcutilStep>(&ddcutil_step_->facts) : nullptr;
}

const DetectStep* Machine::detect_facts() const {
    // detect_step is a public pointer that a monitor's walk sets, so this gives nullptr until one
    // has.
    return detect_step != nullptr ? std::get_if<DetectStep>(&detect_step->facts) : nullptr;
}

const DdcutilRun& Machine::detect_run(bool again) {
    static const DdcutilRun none{.failure = FailureKind::OutOfMemory};
    // A reference to the member pointer, so that the assignment below stores the run for the next
    // call. The two runs have separate slots: asking for the second never returns the first.
    const DdcutilRun*& run = again ? detect_again_ : detect_first_;
    if (run == nullptr) run = memory.make<DdcutilRun>(run_ddcutil(detect_arguments, detect_output_limit));
    // If the run cannot be stored, the caller gets one that failed with OutOfMemory, and the slot
    // stays null.
    return run != nullptr ? *run : none;
}

const DeviceAccess* Machine::device_access(DeviceAccess::Kind kind, std::string_view path) {
    // inspect_file needs a terminated string, which a view does not promise.
    PathBuffer<4095> name;
    if (!name.assign({path})) return nullptr;
    // A bus has to be both read and written; for the other kinds write access is enough.
    const int rights = kind == DeviceAccess::Kind::bus ? R_OK | W_OK : W_OK;
    const FileFacts file = inspect_file(memory, name.c_str(), true, rights);
    // `file` holds what this process may do, while the last value is the answer for the viewer,
    // who under sudo is the user that ran it. Both are asked for the same rights.
    return memory.make<DeviceAccess>(kind, memory.copy(path), file, accounts_.viewer_may(file, rights));
}

const DeviceAccess* Machine::bus_access(std::uint32_t bus) {
    PathBuffer<64> path;
    // Bus 4 becomes "/dev/i2c-4". The longest 32-bit number makes 19 characters, well within the
    // buffer.
    if (!path.assign({"/dev/i2c-", format_decimal_integer(bus).view()})) return nullptr;
    return device_access(DeviceAccess::Kind::bus, path.view());
}
