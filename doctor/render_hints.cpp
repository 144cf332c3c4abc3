// Every fix the doctor names, in words: the one place where a hint is
// written. Each is a pattern whose {names} are filled from the facts
// around it, its limits from the constants that set them; and no hint
// leans on a file that the same run found missing.
#include "brightness/connector_name.hpp"
#include "brightness/ddcutil.hpp"
#include "brightness/monitor.hpp"
#include "doctor/render.hpp"

namespace {

// Turns one piece of advice into one sentence: write_fix looks its Fix up in this table and gives
// the row's pattern to say, which asks back for the {names} in it. A Hint carries what the answers
// are drawn from: the advice, the step it arose in, the connector's report and the machine. Its
// fill writes short answers itself and leaves longer ones to methods such as access, refusal and
// suggestion, some of which run say again with a pattern of their own. Everything is appended to
// the caller's one Paragraph, so the order of the calls is the order of the words.
constexpr struct {
    Fix fix;
    std::string_view words;
} hints[] = {
    {Fix::install_ddcutil, "ddcutil is not on PATH ({PATH}): install it (Debian, Ubuntu: sudo apt install ddcutil)"},
    {Fix::put_usr_bin_on_path, "ddcutil is not on PATH ({PATH}): it is in /usr/bin: put /usr/bin on PATH"},
    {Fix::make_ddcutil_executable, "a ddcutil on PATH may not be run ({text}): make it executable (chmod +x) or put the right one first on PATH"},
    {Fix::ddcutil_cannot_start, "ddcutil cannot be started: {error}"},
    {Fix::remove_unexaminable_cache, "the cache cannot be examined ({error}): remove it: {removal}"},
    {Fix::remove_oversized_cache, "the cache passes {listing_kib} KiB, larger than any listing brightness keeps: remove it: {removal}"},
    {Fix::remove_unreadable_cache, "the cache cannot be read ({error}): remove it: {removal}"},
    {Fix::detect_timed_out, "ddcutil detect gave no answer within {limit} s, where brightness waits for as long as it takes: a monitor "
                            "or bus hangs it (ddcutil detect --verbose shows where it stops; --time-limit gives it longer)"},
    {Fix::detect_output_too_long, "ddcutil detect printed more than {listing_kib} KiB, more than brightness takes"},
    {Fix::detect_warnings_too_long, "ddcutil detect printed more than {stderr_kib} KiB of warnings, more than brightness takes"},
    {Fix::detect_cannot_run, "ddcutil detect cannot run: {error}"},
    {Fix::load_i2c_dev, "i2c-dev is not loaded, so there is no /dev/i2c-*: sudo modprobe i2c-dev{at_boot}"},
    {Fix::config_refused, "ddcutil refuses its configuration file {config} (\"{text}\"): {config_fix}"},
    {Fix::detect_fails, "ddcutil detect fails{exit}: \"{text}\"; ddcutil environment says more"},
    {Fix::cache_write_refused, "{refusal}"},
    {Fix::cache_of_another_user, "the cache is {owner}'s: while it is fresh, requests use it; once it is over an hour old, {viewer}'s "
                                 "cannot replace it (/tmp is sticky) and answer -1 until it is removed: {removal} (a hotplug or a "
                                 "resume removes it too, where our udev rule and sleep hook are installed)"},
    {Fix::old_ddcutil, "ddcutil {version} lists no DRM connector lines (they came with ddcutil 1.3), so brightness finds no monitor by "
                       "its connector: install ddcutil 1.3 or later (Debian 12 has 1.4.1)"},
    {Fix::no_connector_lines, "ddcutil {version} lists no DRM connector for its displays, so brightness finds no monitor by its "
                              "connector: {no_lines}"},
    {Fix::cache_older_than_monitors, "the detect cache is older than the last change of monitors: a detect now lists {connector} as "
                                     "{now}, the cache as {cached}: remove it: {removal}"},
    {Fix::switch_ddc_on, "{connector} is listed as \"Invalid display\": its monitor does not answer DDC/CI: switch DDC/CI on in its "
                         "on-screen menu (some monitors have none), or wake it; then remove the cache, which holds that listing: {removal}"},
    {Fix::monitor_excluded, "{connector}'s monitor is excluded in ddcutil's configuration (--ignore-mmid {text} in {config}): remove "
                            "that option to reach it, then remove the cache: {removal}"},
    {Fix::phantom_display, "ddcutil takes {connector} for a phantom (one monitor seen on two connectors, as through a dock or an MST "
                           "hub): ask for the other connector"},
    {Fix::busy_display, "ddcutil found {connector}'s monitor busy or gone during the detect (another program on its bus, or "
                        "unplugged): remove the cache and ask again: {removal}"},
    {Fix::outside_a_block, "the listing names {connector} outside a numbered display's block, which ddcutil detect does not print: "
                           "remove the cache: {removal}"},
    {Fix::no_such_connector, "this machine has no connector \"{connector}\"{suggestion}"},
    {Fix::nothing_plugged_in, "nothing is plugged into {connector} (the kernel says disconnected), or its monitor is switched off"},
    {Fix::device_access, "{access}"},
    {Fix::monitor_not_listed, "ddcutil detect does not list {connector}: its monitor may be off, asleep or without DDC/CI (ddcutil "
                              "detect --verbose says more){when_it_answers}"},
    {Fix::name_on_two_cards, "two cards have a connector named {connector}: brightness reaches {text}, the one the listing names first; "
                             "the other cannot be reached by its name"},
    {Fix::listing_contradicted, "the listing gives {drm_connector} {listed_bus}, which the kernel contradicts{kernel_bus}: every "
                                "request runs ddcutil detect afresh {while_cache}"},
    {Fix::listing_untrusted, "the listing gives {drm_connector} {listed_bus}, which the kernel cannot confirm, and it is not this "
                             "user's or root's: every request runs ddcutil detect afresh {while_cache}"},
    {Fix::kernel_disagrees_with_ddcutil, "ddcutil's own detect gives {connector} a bus that the kernel gives another connector, or that is "
                                         "no display adapter's: brightness does not address it (ddcutil detect --verbose, and ls -l "
                                         "/sys/class/drm/*/ddc, show both)"},
    {Fix::getvcp_timed_out, "ddcutil getvcp gave no answer within {limit} s, where brightness waits for as long as it takes: the "
                            "monitor or its bus hangs it (--time-limit gives it longer)"},
    {Fix::monitor_gone, "ddcutil says \"{text}\": the monitor that the listing places on {connector} is not there now{disconnected}{gone}"},
    {Fix::monitor_without_ddc, "ddcutil says \"{text}\": the monitor on {connector} did not answer DDC/CI (asleep, switched off, or "
                               "DDC/CI off in its menu)"},
    {Fix::feature_unsupported, "ddcutil says \"{text}\": the monitor on {connector} has no brightness (VCP feature 10) over DDC/CI"},
    {Fix::getvcp_fails, "ddcutil getvcp fails{exit}: \"{text}\""},
    {Fix::no_value_in_answer, "ddcutil's answer holds no \"current value = \" and comma: \"{text}\""},
    {Fix::value_not_a_number, "the value ddcutil reports is not a number from 0 to 255: \"{text}\""},
    {Fix::getvcp_output_too_long, "ddcutil getvcp printed more than the {vcp_bytes} bytes brightness takes"},
    {Fix::getvcp_warnings_too_long, "ddcutil getvcp printed more than {stderr_kib} KiB of warnings, more than brightness takes"},
    {Fix::getvcp_cannot_run, "ddcutil getvcp cannot run: {error}"},
    {Fix::backlight_path_too_long, "a backlight's path does not fit brightness's 512 bytes ({error})"},
    {Fix::no_backlight_class, "this machine has no /sys/class/backlight: no driver registered a backlight"},
    {Fix::backlight_class_empty, "/sys/class/backlight is empty: no driver registered a backlight; the kernel parameter "
                                 "acpi_backlight=native may bring up the graphics driver's own"},
    {Fix::ask_for_other_panel, "no backlight names {connector}; {panels}"},
    {Fix::no_backlight_names_it, "no backlight names {connector}: {backlights}. brightness reaches only a backlight that the graphics "
                                 "driver registers on the connector; the kernel parameter acpi_backlight=native may bring one up, or "
                                 "a tool that names the device serves (brightnessctl -d {example})"},
    {Fix::values_unreadable, "{device}: brightness holds \"{brightness_text}\", max_brightness holds \"{maximum_text}\"{plain}"},
    {Fix::maximum_is_zero, "{device} reports max_brightness 0: it has no range, and brightness answers -1 for it; another backlight "
                           "(the kernel parameter acpi_backlight=native may bring one up) or the driver's fix is needed"},
    {Fix::brightness_over_maximum, "{device}'s brightness is more than 2.55 times its max_brightness: no percentage fits"},
    {Fix::set_verifies, "a value the monitor does not take{above} answers -1: ddcutil {version} reads it back (--noverify in "
                        "ddcutil's configuration skips that)"},
    {Fix::create_group_i2c, "create it: {create_group}"},
    {Fix::join_group_i2c, "{join_i2c}"},
    {Fix::install_our_file, "{install}"},
    {Fix::sleep_multiplier, "ddcutil 2 learns each monitor's timing by itself, and a multiplier stops that: remove it"},
    {Fix::ignore_mmid_with_ddcutil_1, "remove it: ddcutil 1 does not need it, and every monitor request answers -1 while it is there"},
    {Fix::exclude_monitor_without_ddc, "exclude it in ddcutil's configuration ({config_or_home}), under [ddcutil]: options: "
                                       "--ignore-mmid {model_id}"},
    {Fix::run_without_sudo, "run brightness-doctor as {viewer}, without sudo, to see what its requests meet"},
    {Fix::attach_i2c_buses, "no bus of a display adapter: no monitor can be reached over DDC/CI"},
};

// Built for one call of write_fix and made of references and borrowed pointers, so what they point
// to must outlive that call. The JSON report passes no step for the advice on setting a value, and
// neither step nor report for the checks of the machine: test both, or go through facts and
// connector, before using them.
struct Hint {
    Paragraph& text;
    const Advice& advice;
    const Step* step;
    const ConnectorReport* report;
    const Machine& machine;

    // Null without a step, and null too when the step holds facts of another kind. A step holds
    // one kind at a time, so of several types asked for in turn at most one answers; a caller
    // tests the pointer and, where it is null, leaves its words out.
    template <class T>
    const T* facts() const { return step != nullptr ? std::get_if<T>(&step->facts) : nullptr; }
    std::string_view connector() const { return report != nullptr ? report->connector : std::string_view(); }
    // Falls back to "?" both when ddcutil was not looked at and when no version could be told from
    // it, so that a sentence such as "ddcutil {version} lists no DRM connector" still reads whole.
    std::string_view version() const {
        const DdcutilStep* ddcutil = machine.ddcutil_facts();
        return ddcutil != nullptr && ddcutil->version ? ddcutil->version->text : std::string_view("?");
    }

    // "rm -f /tmp/ddcutil_detect_cache.txt": sudo where it is another
    // user's, "rm -r" for a directory.
    void removal() {
        // Taken from the machine and not from facts: the same command is offered in hints about
        // listings, getvcp and the cache's own step, and only the last of these has a DetectStep
        // at hand.
        const DetectStep* detect = machine.detect_facts();
        const bool exists = detect != nullptr && detect->cache.exists;
        const uid_t viewer = machine.accounts().viewer();
        // For viewer 1000 and a cache owned by 1001 this gives "sudo rm -f" and the path; for
        // viewer 0, or for the owner, there is no sudo. Without a known entry the plain "rm -f" is
        // given, which does not complain if the file is absent.
        text.add(exists && detect->cache.status.st_uid != viewer && viewer != 0 ? "sudo " : "");
        text.add(exists && S_ISDIR(detect->cache.status.st_mode) ? "rm -r " : "rm -f ").add(machine.cache_path);
    }

    // Here {group} is answered from the argument and other names go on to fill, which knows
    // {viewer}. That is how access can use one sentence for both i2c and video.
    void joining(std::string_view group) {
        say(text, "join the group {group} (sudo usermod -aG {group} {viewer}), then log in again", [&](std::string_view name) {
            // Both arms of the conditional must have the same type: fill returns void, hence the
            // cast on the Paragraph that add returns.
            name == "group" ? (void)text.add(group) : fill(name);
        });
    }

    // A device a request opens and this user may not: what stands in the
    // way, and the one next thing to do. The group and our rule that gives
    // it to the group are each looked at, so that the advice never asks for
    // what the machine already has.
    void access() {
        // Only advice that carries a device has anything to say here. The steps below run from the
        // first obstacle to the last: the device exists, who owns it, whether the group exists,
        // whether the device has that group, and whether the user is in it. Each later test relies
        // on the earlier ones having passed or been written out.
        if (advice.access == nullptr) return;
        const DeviceAccess& device = *advice.access;
        const bool bus = device.kind == DeviceAccess::Kind::bus;
        const std::string_view group = bus ? "i2c" : "video";
        const Accounts& accounts = machine.accounts();
        // Comes before the general test for a missing device, since a bus that is absent because
        // its module is not loaded has a remedy of its own. Nothing about groups follows in either
        // case: with no device there is no owner or mode to judge.
        if (!device.file.exists && bus && !machine.i2c_dev_loaded()) {
            return (void)say(text, "i2c-dev is not loaded, so there is no {path}: sudo modprobe i2c-dev{at_boot}", [&](std::string_view name) {
                name == "path" ? (void)text.add(device.path) : fill(name);
            });
        }
        if (!device.file.exists) return (void)text.add(device.path).add(" does not exist").add(bus ? ", although i2c-dev is loaded" : "");
        // Opens the sentence with the facts, for a bus roughly "no read-write access to /dev/i2c-4
        // for", then the user and, in brackets, the device's owner, group and mode. The mask 07777
        // keeps the permission bits and drops the file type that st_mode also carries. Whatever is
        // added below continues after the colon.
        text.add(bus ? "no read-write access to " : "no write access to ").add_outside(device.path).add(" for ");
        write_user(text, accounts.viewer(), machine).add(" (");
        write_user(text, device.file.status.st_uid, machine).add(':');
        write_group(text, device.file.status.st_gid, machine).add(' ').add_mode(device.file.status.st_mode & 07777);
        text.add(device.file.has_acl ? " +ACL): " : "): ");
        // With no such group gid is empty, which makes both member and applied false. The code
        // then falls through all three answers for an applied group and goes on to the rule and
        // the joining, so a missing group needs no path of its own further down.
        const std::optional<gid_t> gid = accounts.group_id(group);
        const bool member = gid && accounts.viewer_in_group(*gid);
        const bool applied = gid && device.file.status.st_gid == *gid;
        // An access list counts as the explanation only while the device does not have our group.
        // Once it has, the group decides what is missing, and the remark about sessions at the
        // seat would lead away from it.
        if (device.file.has_acl && !applied) {
            text.add("it is opened through an access list for the user at the seat (ddcutil's uaccess rule), which SSH logins, "
                     "cron and services do not get; ");
        }
        // Without the group, it is made first; the rule and the joining follow.
        if (!gid) {
            text.add("there is no group ").add(group).add(": ");
            // Only i2c is looked for in our sysusers file, and only a copy that stands where
            // systemd reads it can create the group. For video, or without such a copy, groupadd
            // is named instead.
            const Installed& sysusers = machine.installed(OurFile::sysusers);
            if (bus && !sysusers.path.empty() && sysusers.read_there) {
                text.add("sudo systemd-sysusers creates it (").add(sysusers.path).add(" names it); ");
            } else {
                text.add("sudo groupadd --system ").add(group).add("; ");
            }
        }
        // The order matters: a member of the device's own group is held up by the mode alone; a
        // user listed in /etc/group but not in this session's groups needs a new login; only then
        // is joining the advice. When the rule has not been applied, none of the three writes and
        // the text goes on below.
        if (applied && member) {
            text.add("it is the group ").add(group).add("'s, but its mode gives the group no ").add(bus ? "read-write" : "write").add(" access");
        } else if (applied && accounts.lists_member(*gid, accounts.viewer())) {
            text.add("/etc/group has you in ").add(group).add(" but this session does not: log in again");
        } else if (applied) {
            joining(group);
        }
        if (applied) return;
        const OurFileSpec& rule = our_file(bus ? OurFile::i2c_rule : OurFile::backlight_rule);
        const Installed& installed = machine.installed(bus ? OurFile::i2c_rule : OurFile::backlight_rule);
        const std::string_view trigger = bus ? "sudo udevadm trigger --subsystem-match=i2c-dev"
                                             : "sudo udevadm trigger --action=add --subsystem-match=backlight";
        // Splits a rule that is in place but without effect on this device from one that is not
        // where udev reads it. The first needs only a reload and a trigger; the second needs the
        // copy before them, so the same commands close both sentences.
        if (!installed.path.empty() && installed.read_there) {
            text.add(rule.name).add(" is installed (").add(installed.path).add(") but udev has not applied it to this device: ");
            text.add("sudo udevadm control --reload && ").add(trigger).add(bus ? " (or replug the monitor, or reboot)" : " (or reboot)");
        } else {
            text.add("install ").add(rule.name).add(" (it gives the group ").add(group).add(" these devices): copy ").add(rule.source);
            text.add(" to ").add(rule.directories.front()).add("/, then sudo udevadm control --reload && ").add(trigger);
        }
        // Joining comes last because membership helps only once the rule has given the device to
        // the group. A new group has no members known here, so after a groupadd this part is
        // written too.
        if (!member) {
            text.add("; and ");
            joining(group);
        }
    }

    void refusal() {
        using Reason = CacheWriteForecast::Reason;
        // Needs the step itself to be the detect, as it speaks of that run's output as well as of
        // the forecast for writing it. With any other step the hint stays empty.
        const DetectStep* detect = facts<DetectStep>();
        if (detect == nullptr) return;
        const FileFacts& cache = detect->cache;
        const std::size_t size = detect->run.output.size();
        // Every reason but none returns from inside the switch, and there is no default, so a
        // compiler can warn about a Reason added without words. The value none is for a refusal
        // that the forecast cannot explain: it names the failure, or Unexpected if even that is
        // absent.
        switch (detect->write.reason) {
            case Reason::another_users_entry:
                // A directory is told apart from a file because the ways out differ: a file is
                // replaced by its owner's next monitor request, a directory by no request at all,
                // so there the removal is the only remedy offered.
                if (S_ISDIR(cache.status.st_mode)) {
                    write_user(text.add("a directory of "), cache.status.st_uid, machine).add("'s stands at the cache's name, and no ");
                    return (void)say(text, "request replaces it: remove it: {removal}", [&](std::string_view name) { fill(name); });
                }
                write_user(text.add("the cache is "), cache.status.st_uid, machine);
                text.add("'s and /tmp is sticky, so brightness cannot replace it: remove it: ");
                removal();
                return (void)text.add(" (or its owner's next monitor request replaces it)");
            case Reason::directory_at_name:
                text.add("a directory stands at the cache's name, and no request replaces it: remove it: ");
                return removal();
            case Reason::directory_not_writable:
                return (void)text.add("brightness may not create files in the cache's directory: it is not writable for you");
            case Reason::no_inodes: return (void)text.add("/tmp is full (no file can be created there): free space in /tmp");
            case Reason::no_space:
                // Both figures are in bytes, and the need is the size of what detect has just
                // printed: with 1024 bytes available and a listing of 3000, the text says 1024
                // bytes free and 3000 needed.
                text.add("/tmp is full (").add_number(static_cast<std::int64_t>(detect->write.available_bytes)).add(" bytes free, the ");
                return (void)text.add("listing needs ").add_number(static_cast<std::int64_t>(size)).add("): free space in /tmp");
            case Reason::file_size_limit:
                text.add("the file-size limit (ulimit -f, ").add_number(static_cast<std::int64_t>(detect->write.limit_bytes));
                return (void)text.add(" bytes) is below the listing's ").add_number(static_cast<std::int64_t>(size)).add(" bytes: raise it");
            case Reason::none: text.add("the cache cannot be written: ").add(failure_name(detect->write.refusal.value_or(FailureKind::Unexpected)));
        }
    }

    // Reads "Display 2 on bus /dev/i2c-5", or "Display 2" where the listing gives no bus. Without
    // a display number it is "nothing", even if a bus was found, so that the cached and the new
    // place of a connector can stand side by side in one sentence.
    void display_of(const ListingStep& located) {
        if (!located.display) return (void)text.add("nothing");
        text.add("Display ").add_number(*located.display);
        if (located.bus) text.add(" on bus /dev/i2c-").add_number(*located.bus);
    }

    // Splits the entries found into two lists: those that name an internal panel's connector
    // (panels true) and the remainder, which either name no connector or one that is no panel. An
    // entry is in exactly one of them, and the second gets its kind and device added, since there
    // the user must tell what it is.
    void backlights(bool panels) {
        const auto* search = facts<BacklightStep>();
        if (search == nullptr) return;
        std::size_t shown = 0;
        for (const BacklightSeen& entry : *search->entries) {
            const bool names_panel = entry.connector && is_internal_panel(*entry.connector);
            if (panels != names_panel) continue;
            // The count goes up after the comparison, so the first entry shown gets no comma,
            // whichever place it has among the entries; skipped ones do not count.
            text.add(shown++ == 0 ? "" : ", ").add_outside(entry.name, 80);
            if (names_panel) text.add(" names ").add_outside(*entry.connector, 80);
            if (const std::string_view kind = backlight_kind(entry.name); !names_panel && !kind.empty()) text.add(" is ").add(kind);
            // Keeps the last part of the link's target: "../../0000:00:02.0" gives "0000:00:02.0".
            // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole target is
            // kept.
            if (!names_panel && !entry.target.empty()) text.add(", its device ").add_outside(entry.target.substr(entry.target.rfind('/') + 1), 80);
        }
        if (panels) text.add(shown == 1 ? ": ask for that one" : ": ask for one of them");
    }

    // Answers one {name} with a row of separate tests, not an else chain. Where a name is tested
    // more than once, as "gone" and "while_cache" are, the conditions exclude each other so that
    // one answer is written. A name that no test knows, or whose facts are absent, adds nothing: a
    // new {name} in the table needs its test here, or the sentence has a gap.
    void fill(std::string_view name) {
        const DetectStep* detect = machine.detect_facts();
        // True when detect was looked at but not run, so that the listing in use can only be an
        // older one. It decides whether a hint tells the user to remove the cache.
        const bool from_cache = detect != nullptr && !detect->ran;
        const DdcutilRun* run = facts<GetvcpStep>() != nullptr ? &facts<GetvcpStep>()->run
                                : facts<DetectStep>() != nullptr ? &facts<DetectStep>()->run : nullptr;
        const PanelValueStep* values = facts<PanelValueStep>();
        const AddressStep* address = facts<AddressStep>();
        // The leading :: is needed: the variable being declared already hides the function of the
        // same name inside its own initializer.
        const DdcutilVersion* version_number = machine.ddcutil_facts() != nullptr ? ::version_number(*machine.ddcutil_facts()) : nullptr;
        const Accounts& accounts = machine.accounts();
        if (name == "PATH") text.add_outside(program_search_path());
        if (name == "text") text.add_outside(advice.text);
        if (name == "error") text.add(step != nullptr ? failure_name(step->error) : "");
        if (name == "removal") removal();
        // Limits are kept in bytes and shown in KiB by whole division: 65536 would read 64. A
        // limit that is no multiple of 1024 would be shown rounded down.
        if (name == "listing_kib") text.add_number(static_cast<std::int64_t>(detect_output_limit / 1024));
        if (name == "stderr_kib") text.add_number(static_cast<std::int64_t>(ddcutil_stderr_limit / 1024));
        if (name == "vcp_bytes") text.add_number(static_cast<std::int64_t>(vcp_output_limit));
        if (name == "limit") text.add_number(machine.time_limit_s);
        if (name == "version") text.add_outside(version(), 40);
        if (name == "connector") text.add_outside(connector(), 80);
        if (name == "config") text.add_outside(machine.config().path);
        // What advice.number means depends on the Fix: here a user id, in suggestion a NameSlip,
        // under "install" an OurFile, under "above" a value. Nothing checks the match, so whoever
        // raises a Fix must store the number that its pattern's names expect.
        if (name == "owner") write_user(text, static_cast<uid_t>(advice.number), machine);
        if (name == "viewer") write_user(text, accounts.viewer(), machine);
        if (name == "refusal") refusal();
        if (name == "access") access();
        // Gives " (exit 1)" or " (signal 9)", with the blank in front, since the patterns write
        // "fails{exit}:" and must read well when no run is known.
        if (name == "exit" && run != nullptr) {
            text.add(run->termination.kind == Termination::Kind::exited ? " (exit " : " (signal ").add_number(run->termination.code).add(")");
        }
        // The two conditions are opposites: a file of ours that is read at boot is named as such,
        // and otherwise, also for a copy in a place that is not read, the copying is advised.
        if (name == "at_boot") {
            const Installed& entry = machine.installed(OurFile::modules_load);
            const OurFileSpec& ours = our_file(OurFile::modules_load);
            if (!entry.path.empty() && entry.read_there) text.add(" (").add(entry.path).add(" loads it at every boot)");
            if (entry.path.empty() || !entry.read_there) {
                text.add("; to load it at every boot, copy ").add(ours.source).add(" to ").add(ours.directories.front()).add("/").add(ours.name);
            }
        }
        if (name == "config_fix") {
            // An unknown version counts as older than 2. So with ignored models and version 1.4 or
            // none, the answer points at --ignore-mmid; with 2.1, or with no ignored models, it is
            // the option ddcutil itself names.
            const bool before_2 = version_number == nullptr || version_number->major < 2;
            text.add(!machine.config().ignored_models.empty() && before_2
                         ? "ddcutil before 2.0 knows no --ignore-mmid; remove it (ddcutil 1 does not need it)"
                         : "remove the option it names");
        }
        if (name == "no_lines") {
            // Only a version known to be too old for matching by EDID leads to the advice to
            // install ddcutil 2. An unknown one gets the neutral sentence, since an upgrade might
            // change nothing.
            text.add(version_number != nullptr && *version_number < first_version_matching_edids
                         ? "the graphics driver links no connector to its bus (NVIDIA's own does not), and ddcutil matches connectors "
                           "by their EDID only from 2.0 on: install ddcutil 2 (Debian 13 has 2.2.0)"
                         : "it could tie none of them to a connector, by the driver's links or by their EDID");
        }
        // The second detect's output is searched afresh for this connector, while {cached} uses
        // the place already found. Set side by side they show the change, such as Display 1 before
        // and Display 2 now.
        if (name == "now" && machine.detect_again_facts() != nullptr) display_of(locate_in_listing(machine.detect_again_facts()->output, connector()));
        if (name == "cached" && facts<ListingStep>() != nullptr) display_of(*facts<ListingStep>());
        // A failed getvcp has no listing among its own facts, so the place is taken from the
        // connector's first ListingStep. The return ends only this one {name}, not the sentence.
        if (name == "cached" && facts<GetvcpStep>() != nullptr && report != nullptr) {
            for (const Step* other : report->steps) {
                if (const auto* located = std::get_if<ListingStep>(&other->facts)) return display_of(*located);
            }
        }
        if (name == "suggestion") suggestion();
        if (name == "when_it_answers" && from_cache) {
            text.add("; when it answers, remove the cache: ");
            removal();
        }
        if (name == "drm_connector" && address != nullptr) text.add_outside(address->drm_connector, 80);
        if (name == "listed_bus" && address != nullptr) {
            address->bus ? text.add("the bus /dev/i2c-").add_number(*address->bus) : text.add("no bus");
        }
        if (name == "kernel_bus" && address != nullptr && address->kernel_bus) {
            text.add(" (it gives the connector /dev/i2c-").add_number(*address->kernel_bus).add(")");
        }
        // Names the cache with its owner and age only if the address came from it; the test
        // further down covers an address from a fresh listing, or no address step.
        if (name == "while_cache" && address != nullptr && address->from_cache && detect != nullptr) {
            write_user(text.add("while ").add(machine.cache_path).add(" ("), detect->cache.status.st_uid, machine).add("'s, ");
            write_age(text, detect->age_s).add(") is there: remove it: ");
            removal();
        }
        if (name == "while_cache" && (address == nullptr || !address->from_cache)) text.add("while that listing stands");
        if (name == "disconnected" && report != nullptr && report->drm != nullptr && report->drm->status == "disconnected") {
            text.add(" (the kernel says disconnected)");
        }
        // A monitor that is gone has two explanations: a cached listing may simply be out of date
        // and is to be removed, whereas after a fresh detect the monitor itself must have left
        // since.
        if (name == "gone" && from_cache) {
            text.add(": the listing is older than the last change of monitors: remove the cache: ");
            removal();
        }
        if (name == "gone" && !from_cache) text.add(": it went away after the detect: plug it in, or switch it on");
        if (name == "panels" || name == "backlights") backlights(name == "panels");
        if (name == "example" && facts<BacklightStep>() != nullptr) {
            // The loop returns in its first pass: it is a way to take the first entry if there is
            // one and to write nothing if the list is empty.
            for (const BacklightSeen& entry : *facts<BacklightStep>()->entries) return (void)text.add_outside(entry.name, 80);
        }
        if (name == "device" && values != nullptr) text.add_outside(values->device, 80);
        if (name == "brightness_text" && values != nullptr) text.add_outside(values->brightness_text, 40);
        if (name == "maximum_text" && values != nullptr) text.add_outside(values->maximum_text, 40);
        // The remark on the expected form helps only where a text was read but did not parse. With
        // other errors the two quoted values stand alone.
        if (name == "plain" && step != nullptr && (step->error == FailureKind::InvalidCharacter || step->error == FailureKind::Overflow)) {
            text.add(": brightness reads each as a plain number and a line feed, nothing else");
        }
        // Zero stands for no known bound and leaves the bracket out; 80 gives " (above 80)".
        if (name == "above" && advice.number != 0) text.add(" (above ").add_number(static_cast<std::int64_t>(advice.number)).add(")");
        if (name == "create_group") {
            const Installed& sysusers = machine.installed(OurFile::sysusers);
            if (!sysusers.path.empty() && sysusers.read_there) text.add("sudo systemd-sysusers (").add(sysusers.path).add(" names it)");
            if (sysusers.path.empty() || !sysusers.read_there) text.add("sudo groupadd --system i2c");
        }
        if (name == "join_i2c") {
            const std::optional<gid_t> i2c = accounts.group_id("i2c");
            if (i2c && accounts.lists_member(*i2c, accounts.viewer())) text.add("/etc/group has you in i2c but this session does not: log in again");
            if (!(i2c && accounts.lists_member(*i2c, accounts.viewer()))) {
                text.add("where a bus above needs it: ");
                joining("i2c");
            }
        }
        if (name == "install") {
            const auto file = static_cast<OurFile>(advice.number);
            const OurFileSpec& ours = our_file(file);
            const Installed& installed = machine.installed(file);
            const std::string_view destination = ours.directories.front();
            // A path here is taken to mean that the file was found where udev and systemd do not
            // look; read_there is not tested. This Fix may therefore be raised only for a file
            // that is missing or in such a place.
            if (!installed.path.empty()) {
                text.add("udev and systemd do not read /usr/local: copy it to ").add(destination).add("/ (sudo cp ").add(installed.path);
                text.add(' ').add(destination).add("/)");
            } else {
                text.add("copy ").add(ours.source).add(" to ").add(destination).add("/").add(ours.name).add(" (or install the package)");
            }
        }
        if (name == "config_or_home") text.add_outside(machine.config().path.empty() ? "~/.config/ddcutil/ddcutilrc" : machine.config().path);
        if (name == "model_id") text.add(advice.text.empty() ? "MODEL-ID (ddcutil detect --verbose names it)" : advice.text);
    }

    void suggestion() {
        // The number is used as an index into how, so that list must keep the order of NameSlip:
        // the empty text for none, then one for each slip. A value added to the enum needs its
        // words at the same position.
        const auto slip = static_cast<NameSlip>(advice.number);
        constexpr std::string_view how[] = {"", " (blanks around the name): ask for ", " (its dash only looks like '-'): ask for ",
                                            " (names are case-sensitive): ask for ",
                                            ": brightness takes the name without the card: ask for ", ": did you mean "};
        if (slip != NameSlip::none) {
            text.add(how[static_cast<std::size_t>(slip)]).add(advice.text).add(slip == NameSlip::close ? "?" : "");
            // A name that two cards have reaches one of them only.
            const ListingStep* located = facts<ListingStep>();
            const DrmConnector* named = find_drm_connector(machine.connectors(), advice.text);
            // Dropping "cardN-" can lose what told two connectors apart. For card1-DP-1 on a
            // machine with two DP-1, the listing is searched for DP-1, and the hint then says
            // which card's connector that name reaches, perhaps card0-DP-1. For other slips, or a
            // name that one card has, the suggestion is complete already.
            if (slip != NameSlip::card_prefix || named == nullptr || !named->name_shared || located == nullptr) return;
            const ListingStep reached = locate_in_listing(located->listing, advice.text);
            if (reached.entry.empty()) return (void)text.add(" (two cards have it: brightness reaches the one the listing names first)");
            return (void)text.add(", which reaches ").add_outside(reached.entry, 80).add(", the one of the two cards' that the listing names first");
        }
        text.add(" (it has ");
        std::size_t shown = 0;
        for (const DrmConnector& connector : machine.connectors()) {
            // Stops at the thirteenth connector: twelve are shown, then ", …)" closes the bracket
            // and the note on names is left out. With exactly twelve all are shown and the note
            // follows. After the increment the first has shown == 1, hence no comma.
            if (shown++ == 12) return (void)text.add(", …)");
            text.add(shown == 1 ? "" : ", ").add_outside(connector.name, 40);
            if (!connector.model.empty()) text.add(" (").add_outside(connector.model, 40).add(")");
        }
        text.add("; names are as ls /sys/class/drm shows them, without cardN-)");
    }
};

}  // namespace

void write_fix(Paragraph& text, const Advice& advice, const Step* step, const ConnectorReport* report, const Machine& machine) {
    // Takes the first row with this Fix, so a second row for the same one would have no effect. A
    // Fix without a row adds nothing, which is how advice with nothing to say stays silent:
    // write_hint in the JSON report makes null of it.
    for (const auto& hint : hints) {
        if (hint.fix != advice.fix) continue;
        Hint context{text, advice, step, report, machine};
        say(text, hint.words, [&](std::string_view name) { context.fill(name); });
        return;
    }
}
