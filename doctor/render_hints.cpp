// Every fix the doctor names, in words: the one place where a hint is
// written, its limits formatted from the constants that set them, and no
// hint that leans on a file the same run found missing.
#include "brightness/connector_name.hpp"
#include "brightness/ddcutil.hpp"
#include "brightness/monitor.hpp"
#include "doctor/ddcutil_facts.hpp"
#include "doctor/listing.hpp"
#include "doctor/render.hpp"

namespace {

struct Context {
    Paragraph& text;
    const Advice& advice;
    const Step* step;
    const ConnectorReport* report;
    const Machine& machine;

    std::string_view connector() const { return report != nullptr ? report->connector : std::string_view(); }
    const DdcutilVersion* version() const {
        const DdcutilStep* ddcutil = machine.ddcutil_facts();
        return ddcutil != nullptr ? version_number(*ddcutil) : nullptr;
    }
    std::string_view version_text() const {
        const DdcutilStep* ddcutil = machine.ddcutil_facts();
        return ddcutil != nullptr && ddcutil->version ? ddcutil->version->text : std::string_view("?");
    }
    Paragraph& name() { return text.add_outside(connector(), 80); }
    Paragraph& said() { return text.add("\"").add_outside(advice.text).add("\""); }
    Paragraph& said(Paragraph&) { return said(); }
};

// "rm -f /tmp/ddcutil_detect_cache.txt", with sudo where the entry is
// another user's, "rm -r" for a directory.
Paragraph& write_removal(Paragraph& text, const Machine& machine) {
    const DetectStep* detect = machine.detect_facts();
    const bool directory = detect != nullptr && detect->cache.exists && S_ISDIR(detect->cache.status.st_mode);
    const uid_t viewer = machine.accounts().viewer();
    const bool others = detect != nullptr && detect->cache.exists && detect->cache.status.st_uid != viewer && viewer != 0;
    return text.add(others ? "sudo " : "").add(directory ? "rm -r " : "rm -f ").add(machine.cache_path);
}

Paragraph& write_boot_loading(Paragraph& text, const Machine& machine) {
    const Installed& entry = machine.installed(OurFile::modules_load);
    if (!entry.path.empty() && entry.read_there) return text.add(" (").add(entry.path).add(" loads it at every boot)");
    const OurFileSpec& spec = our_file(OurFile::modules_load);
    return text.add("; to load it at every boot, copy ").add(spec.source).add(" to ").add(spec.directories.front()).add("/").add(spec.name);
}

Paragraph& write_joining(Paragraph& text, std::string_view group, const Machine& machine) {
    text.add("join the group ").add(group).add(" (sudo usermod -aG ").add(group).add(' ');
    return write_user(text, machine.accounts().viewer(), machine).add("), then log in again");
}

// A device that a request opens and this user may not: what stands in the
// way, and the one next thing to do about it. The group and the rule of
// ours that gives it to the group are each looked at, so that the advice
// never asks for what the machine already has.
void write_access_fix(Paragraph& text, const DeviceAccess& access, const Machine& machine) {
    const bool bus = access.kind == DeviceAccess::Kind::bus;
    const std::string_view group = bus ? "i2c" : "video";
    const OurFile rule = bus ? OurFile::i2c_rule : OurFile::backlight_rule;
    const Accounts& accounts = machine.accounts();
    if (!access.file.exists) {
        if (bus && !machine.i2c_dev_loaded()) {
            write_boot_loading(text.add("i2c-dev is not loaded, so there is no ").add(access.path).add(": sudo modprobe i2c-dev"), machine);
        } else {
            text.add(access.path).add(" does not exist").add(bus ? ", although i2c-dev is loaded" : "");
        }
        return;
    }
    text.add(bus ? "no read-write access to " : "no write access to ").add_outside(access.path).add(" for ");
    write_user(text, accounts.viewer(), machine).add(" (");
    const FileFacts& file = access.file;
    write_user(text, file.status.st_uid, machine).add(':');
    write_group(text, file.status.st_gid, machine).add(' ').add_mode(file.status.st_mode & 07777).add(file.has_acl ? " +ACL" : "").add("): ");
    const std::optional<gid_t> gid = accounts.group_id(group);
    const bool listed = gid && accounts.lists_member(*gid, accounts.viewer());
    const bool member_now = accounts.sudo_user() ? listed : gid && accounts.in_group(*gid);
    const bool applied = gid && file.status.st_gid == *gid;
    const Installed& installed = machine.installed(rule);
    if (file.has_acl && !applied) {
        text.add("it is opened through an access list for the user at the seat (ddcutil's uaccess rule), which SSH logins, cron and "
                 "services do not get; ");
    }
    if (!gid) {
        text.add("there is no group ").add(group).add(": ");
        if (bus && !machine.installed(OurFile::sysusers).path.empty()) {
            text.add("sudo systemd-sysusers creates it (").add(machine.installed(OurFile::sysusers).path).add(" names it), ");
        } else {
            text.add("sudo groupadd --system ").add(group).add(", ");
        }
        write_joining(text.add("then "), group, machine);
        return;
    }
    if (applied) {
        if (member_now) {
            text.add("it is the group ").add(group).add("'s, but its mode gives the group no ").add(bus ? "read-write" : "write").add(" access");
        } else if (listed) {
            text.add("/etc/group has you in ").add(group).add(" but this session does not: log in again");
        } else {
            write_joining(text, group, machine);
        }
        return;
    }
    const std::string_view trigger = bus ? "sudo udevadm trigger --subsystem-match=i2c-dev"
                                         : "sudo udevadm trigger --action=add --subsystem-match=backlight";
    if (!installed.path.empty() && installed.read_there) {
        text.add(our_file(rule).name).add(" is installed (").add(installed.path).add(") but udev has not applied it to this device: ");
        text.add("sudo udevadm control --reload && ").add(trigger).add(bus ? " (or replug the monitor, or reboot)" : " (or reboot)");
    } else {
        const OurFileSpec& spec = our_file(rule);
        text.add("install ").add(spec.name).add(" (it gives the group ").add(group).add(" these devices): copy ").add(spec.source);
        text.add(" to ").add(spec.directories.front()).add("/, then sudo udevadm control --reload && ").add(trigger);
    }
    if (!member_now) write_joining(text.add("; and "), group, machine);
}

void write_cache_write_refusal(Context& c) {
    using Reason = CacheWriteForecast::Reason;
    const DetectStep* detect = c.machine.detect_facts();
    if (detect == nullptr) return;
    const std::size_t size = detect->run.output.size();
    const bool directory = detect->cache.exists && S_ISDIR(detect->cache.status.st_mode);
    switch (detect->write.reason) {
        case Reason::another_users_entry:
            if (directory) {
                write_user(c.text.add("a directory of "), detect->cache.status.st_uid, c.machine).add("'s stands at the cache's name, and ");
                write_removal(c.text.add("no request replaces it: remove it: "), c.machine);
                return;
            }
            write_user(c.text.add("the cache is "), detect->cache.status.st_uid, c.machine);
            write_removal(c.text.add("'s and /tmp is sticky, so brightness cannot replace it: remove it: "), c.machine);
            c.text.add(" (or its owner's next monitor request replaces it)");
            return;
        case Reason::directory_at_name:
            write_removal(c.text.add("a directory stands at the cache's name, and no request replaces it: remove it: "), c.machine);
            return;
        case Reason::directory_not_writable:
            c.text.add("brightness may not create files in the cache's directory: it is not writable for you");
            return;
        case Reason::no_inodes: c.text.add("/tmp is full (no file can be created there): free space in /tmp"); return;
        case Reason::no_space:
            c.text.add("/tmp is full (").add_number(static_cast<std::int64_t>(detect->write.available_bytes)).add(" bytes free, the listing needs ");
            c.text.add_number(static_cast<std::int64_t>(size)).add("): free space in /tmp");
            return;
        case Reason::file_size_limit:
            c.text.add("the file-size limit (ulimit -f, ").add_number(static_cast<std::int64_t>(detect->write.limit_bytes));
            c.text.add(" bytes) is below the listing's ").add_number(static_cast<std::int64_t>(size)).add(" bytes: raise it");
            return;
        case Reason::none: c.text.add("the cache cannot be written: ").add(failure_name(detect->write.refusal.value_or(FailureKind::Unexpected)));
    }
}

Paragraph& write_display(Paragraph& text, const ListingStep& located) {
    if (!located.display) return text.add("nothing");
    text.add("Display ").add_number(*located.display);
    return located.bus ? text.add(" on bus /dev/i2c-").add_number(*located.bus) : text;
}

void write_cache_older(Context& c) {
    c.text.add("the detect cache is older than the last change of monitors: a detect now lists ").add_outside(c.connector(), 80);
    const DdcutilRun* now = c.machine.detect_again_facts();
    if (now != nullptr) write_display(c.text.add(" as "), locate_in_listing(now->output, c.connector()));
    const ListingStep* cached = nullptr;
    if (c.report != nullptr) {
        for (const Step* step : c.report->steps) {
            if (cached == nullptr) cached = std::get_if<ListingStep>(&step->facts);
        }
    }
    if (cached != nullptr) write_display(c.text.add(", the cache as "), *cached);
    write_removal(c.text.add(": remove it: "), c.machine);
}

void write_no_such_connector(Context& c) {
    const auto slip = static_cast<NameSlip>(c.advice.number);
    c.text.add("this machine has no connector \"").add_outside(c.connector(), 80).add("\"");
    switch (slip) {
        case NameSlip::blanks: c.text.add(" (blanks around the name): ask for "); break;
        case NameSlip::dash_look_alike: c.text.add(" (its dash only looks like '-'): ask for "); break;
        case NameSlip::letter_case: c.text.add(" (names are case-sensitive): ask for "); break;
        case NameSlip::card_prefix: c.text.add(": brightness takes the name without the card: ask for "); break;
        case NameSlip::close: c.text.add(": did you mean "); break;
        case NameSlip::none: {
            c.text.add(" (it has ");
            std::size_t shown = 0;
            for (const DrmConnector& connector : c.machine.connectors()) {
                if (shown++ == 12) {
                    c.text.add(", …");
                    break;
                }
                c.text.add(shown == 1 ? "" : ", ").add_outside(connector.name, 40);
                if (!connector.model.empty()) c.text.add(" (").add_outside(connector.model, 40).add(")");
            }
            c.text.add("; names are as ls /sys/class/drm shows them, without cardN-)");
            return;
        }
    }
    c.text.add(c.advice.text).add(slip == NameSlip::close ? "?" : "");
}

void write_backlight_fix(Context& c) {
    const BacklightStep* search = c.step != nullptr ? std::get_if<BacklightStep>(&c.step->facts) : nullptr;
    if (search == nullptr) return;
    c.text.add("no backlight names ").add_outside(c.connector(), 80).add(c.advice.fix == Fix::ask_for_other_panel ? "; " : ": ");
    std::size_t shown = 0;
    std::string_view example;
    for (const BacklightSeen& entry : *search->entries) {
        const bool names_panel = entry.connector && is_internal_panel(*entry.connector);
        if (c.advice.fix == Fix::ask_for_other_panel && !names_panel) continue;
        c.text.add(shown++ == 0 ? "" : ", ").add_outside(entry.name, 80);
        if (names_panel) {
            c.text.add(" names ").add_outside(*entry.connector, 80);
            continue;
        }
        if (const std::string_view kind = backlight_kind(entry.name); !kind.empty()) c.text.add(" is ").add(kind);
        if (!entry.target.empty()) c.text.add(", its device ").add_outside(entry.target.substr(entry.target.rfind('/') + 1), 80);
        if (example.empty()) example = entry.name;
    }
    if (c.advice.fix == Fix::ask_for_other_panel) {
        c.text.add(shown == 1 ? ": ask for that one" : ": ask for one of them");
        return;
    }
    c.text.add(". brightness reaches only a backlight that the graphics driver registers on the connector; the kernel parameter "
               "acpi_backlight=native may bring one up, or a tool that names the device serves (brightnessctl -d ");
    c.text.add_outside(example, 80).add(")");
}

}  // namespace

void write_fix(Paragraph& text, const Advice& advice, const Step* step, const ConnectorReport* report, const Machine& machine) {
    Context c{text, advice, step, report, machine};
    const DetectStep* detect = machine.detect_facts();
    const bool from_cache = detect != nullptr && !detect->ran;
    const PanelValueStep* values = step != nullptr ? std::get_if<PanelValueStep>(&step->facts) : nullptr;
    const std::string_view device = values != nullptr ? values->device : std::string_view();
    const DdcutilRun* run = nullptr;
    if (step != nullptr) {
        if (const auto* getvcp = std::get_if<GetvcpStep>(&step->facts)) run = &getvcp->run;
        if (const auto* detect_run = std::get_if<DetectStep>(&step->facts)) run = &detect_run->run;
    }
    const auto exit_words = [&](Paragraph&) -> Paragraph& {
        if (run == nullptr) return text;
        return text.add(run->termination.kind == Termination::Kind::exited ? " (exit " : " (signal ").add_number(run->termination.code).add(")");
    };
    const std::int64_t stream_limit_kib = ddcutil_stderr_limit / 1024;
    switch (advice.fix) {
        case Fix::none: return;
        case Fix::install_ddcutil:
        case Fix::put_usr_bin_on_path:
            text.add("ddcutil is not on PATH (").add_outside(program_search_path()).add("): ");
            text.add(advice.fix == Fix::put_usr_bin_on_path ? "it is in /usr/bin: put /usr/bin on PATH"
                                                            : "install it (Debian, Ubuntu: sudo apt install ddcutil)");
            return;
        case Fix::make_ddcutil_executable:
            text.add("a ddcutil on PATH may not be run (").add_outside(advice.text).add("): make it executable (chmod +x) or put the right one first on PATH");
            return;
        case Fix::ddcutil_cannot_start: text.add("ddcutil cannot be started: ").add(step != nullptr ? failure_name(step->error) : ""); return;
        case Fix::remove_unexaminable_cache:
        case Fix::remove_unreadable_cache:
            text.add("the cache cannot be ").add(advice.fix == Fix::remove_unreadable_cache ? "read (" : "examined (");
            write_removal(text.add(step != nullptr ? failure_name(step->error) : "").add("): remove it: "), machine);
            return;
        case Fix::remove_oversized_cache:
            text.add("the cache passes ").add_number(static_cast<std::int64_t>(detect_output_limit / 1024));
            write_removal(text.add(" KiB, larger than any listing brightness keeps: remove it: "), machine);
            return;
        case Fix::detect_timed_out:
        case Fix::getvcp_timed_out:
            text.add(advice.fix == Fix::detect_timed_out ? "ddcutil detect" : "ddcutil getvcp").add(" gave no answer within ");
            text.add_number(machine.time_limit_s).add(" s, where brightness waits for as long as it takes: a monitor or bus hangs it ");
            text.add("(ddcutil detect --verbose shows where it stops; --time-limit gives it longer)");
            return;
        case Fix::detect_output_too_long: text.add("ddcutil detect printed more than ").add_number(static_cast<std::int64_t>(detect_output_limit / 1024)).add(" KiB, more than brightness takes"); return;
        case Fix::detect_warnings_too_long:
        case Fix::getvcp_warnings_too_long:
            text.add(advice.fix == Fix::detect_warnings_too_long ? "ddcutil detect" : "ddcutil getvcp").add(" printed more than ");
            text.add_number(stream_limit_kib).add(" KiB of warnings, more than brightness takes");
            return;
        case Fix::detect_cannot_run:
        case Fix::getvcp_cannot_run:
            text.add(advice.fix == Fix::detect_cannot_run ? "ddcutil detect" : "ddcutil getvcp").add(" cannot run: ");
            text.add(step != nullptr ? failure_name(step->error) : "");
            return;
        case Fix::load_i2c_dev: write_boot_loading(text.add("i2c-dev is not loaded, so there is no /dev/i2c-*: sudo modprobe i2c-dev"), machine); return;
        case Fix::config_refused: {
            const DdcutilVersion* version = c.version();
            text.add("ddcutil refuses its configuration file ").add_outside(machine.config().path).add(" (");
            c.said().add(")");
            if (!machine.config().ignored_models.empty() && (version == nullptr || version->major < 2)) {
                text.add(": ddcutil before 2.0 knows no --ignore-mmid; remove it (ddcutil 1 does not need it)");
            } else {
                text.add(": remove the option it names");
            }
            return;
        }
        case Fix::detect_fails:
            exit_words(text.add("ddcutil detect fails"));
            if (!advice.text.empty()) c.said(text.add(": "));
            text.add("; ddcutil environment says more");
            return;
        case Fix::cache_write_refused: write_cache_write_refusal(c); return;
        case Fix::cache_of_another_user:
            write_user(text.add("the cache is "), static_cast<uid_t>(advice.number), machine).add("'s: while it is fresh, requests use it; ");
            text.add("once it is over an hour old, ");
            write_user(text, machine.accounts().viewer(), machine).add("'s cannot replace it (/tmp is sticky) and answer -1 until it is removed: ");
            write_removal(text, machine).add(" (a hotplug or a resume removes it too, where our udev rule and sleep hook are installed)");
            return;
        case Fix::old_ddcutil:
            text.add("ddcutil ").add_outside(c.version_text(), 40).add(" lists no DRM connector lines (they came with ddcutil 1.3), so ");
            text.add("brightness finds no monitor by its connector: install ddcutil 1.3 or later (Debian 12 has 1.4.1)");
            return;
        case Fix::no_connector_lines: {
            const DdcutilVersion* version = c.version();
            text.add("ddcutil ").add_outside(c.version_text(), 40).add(" lists no DRM connector for its displays, so brightness finds ");
            if (version != nullptr && *version < first_version_matching_edids) {
                text.add("no monitor by its connector: the graphics driver links no connector to its bus (NVIDIA's own does not), and "
                         "ddcutil matches connectors by EDID only from 2.0 on: install ddcutil 2 (Debian 13 has 2.2.0)");
            } else {
                text.add("no monitor by its connector: it could tie none of them to a connector, by the driver's links or by their EDID");
            }
            return;
        }
        case Fix::cache_older_than_monitors: write_cache_older(c); return;
        case Fix::switch_ddc_on:
            c.name().add(" is listed as \"Invalid display\": its monitor does not answer DDC/CI: switch DDC/CI on in its on-screen ");
            write_removal(text.add("menu (some monitors have none), or wake it; then remove the cache, which holds that listing: "), machine);
            return;
        case Fix::monitor_excluded:
            c.name().add("'s monitor is excluded in ddcutil's configuration (--ignore-mmid");
            if (!advice.text.empty()) text.add(' ').add(advice.text);
            if (!machine.config().path.empty()) text.add(" in ").add_outside(machine.config().path);
            write_removal(text.add("): remove that option to reach it, then remove the cache: "), machine);
            return;
        case Fix::phantom_display:
            text.add("ddcutil takes ").add_outside(c.connector(), 80);
            text.add(" for a phantom (one monitor seen on two connectors, as through a dock or an MST hub): ask for the other connector");
            return;
        case Fix::busy_display:
            text.add("ddcutil found ").add_outside(c.connector(), 80).add("'s monitor busy or gone during the detect (another program on ");
            write_removal(text.add("its bus, or unplugged): remove the cache and ask again: "), machine);
            return;
        case Fix::outside_a_block:
            text.add("the listing names ").add_outside(c.connector(), 80).add(" outside a numbered display's block, which ddcutil detect ");
            write_removal(text.add("does not print: remove the cache: "), machine);
            return;
        case Fix::no_such_connector: write_no_such_connector(c); return;
        case Fix::nothing_plugged_in:
            text.add("nothing is plugged into ").add_outside(c.connector(), 80).add(" (the kernel says disconnected), or its monitor is switched off");
            return;
        case Fix::device_access:
            if (advice.access != nullptr) write_access_fix(text, *advice.access, machine);
            return;
        case Fix::monitor_not_listed:
            text.add("ddcutil detect does not list ").add_outside(c.connector(), 80).add(": its monitor may be off, asleep or without DDC/CI ");
            text.add("(ddcutil detect --verbose says more)");
            if (from_cache) write_removal(text.add("; when it answers, remove the cache: "), machine);
            return;
        case Fix::name_on_two_cards:
            text.add("two cards have a connector named ").add_outside(c.connector(), 80).add(": brightness reaches ").add_outside(advice.text, 80);
            text.add(", the one the listing names first; the other cannot be reached by its name");
            return;
        case Fix::listing_contradicted:
        case Fix::listing_untrusted: {
            // The listing decides nothing, so no group and no rule of ours
            // is of any use: only the file.
            const auto* address = step != nullptr ? std::get_if<AddressStep>(&step->facts) : nullptr;
            if (address == nullptr) return;
            text.add("the listing gives ").add_outside(address->drm_connector, 80);
            address->bus ? text.add(" the bus /dev/i2c-").add_number(*address->bus) : text.add(" no bus");
            if (advice.fix == Fix::listing_contradicted) {
                text.add(", which the kernel contradicts");
                if (address->kernel_bus) text.add(" (it gives the connector /dev/i2c-").add_number(*address->kernel_bus).add(")");
            } else {
                text.add(", which the kernel cannot confirm, and the file is not yours or root's");
            }
            text.add(": every request runs ddcutil detect afresh while ");
            if (address->from_cache && detect != nullptr) {
                write_user(text.add(machine.cache_path).add(" ("), detect->cache.status.st_uid, machine).add("'s, ");
                if (detect->age_s >= 0) {
                    text.add_number(detect->age_s).add(" s old");
                } else {
                    text.add("dated ").add_number(-detect->age_s).add(" s ahead");
                }
                write_removal(text.add(") is there: remove it: "), machine);
            } else {
                text.add("that listing is the cache's");
            }
            return;
        }
        case Fix::kernel_disagrees_with_ddcutil:
            text.add("ddcutil's own detect gives ").add_outside(c.connector(), 80).add(" a bus that the kernel gives another connector, or ");
            text.add("no display adapter's: brightness does not address it (ddcutil detect --verbose and ls -l /sys/class/drm/*/ddc show both)");
            return;
        case Fix::monitor_gone:
            c.said().add(": the monitor that the listing places on ").add_outside(c.connector(), 80).add(" is not there now");
            if (report != nullptr && report->drm != nullptr && report->drm->status == "disconnected") text.add(" (the kernel says disconnected)");
            if (from_cache) {
                write_removal(text.add(": the listing is older than the last change of monitors: remove the cache: "), machine);
            } else {
                text.add(": it went away after the detect: plug it in, or switch it on");
            }
            return;
        case Fix::monitor_without_ddc:
            c.said().add(": the monitor on ").add_outside(c.connector(), 80).add(" did not answer DDC/CI (asleep, switched off, or DDC/CI off in its menu)");
            return;
        case Fix::feature_unsupported:
            c.said().add(": the monitor on ").add_outside(c.connector(), 80).add(" has no brightness (VCP feature 10) over DDC/CI");
            return;
        case Fix::getvcp_fails:
            exit_words(text.add("ddcutil getvcp fails"));
            if (!advice.text.empty()) c.said(text.add(": "));
            return;
        case Fix::no_value_in_answer: text.add("ddcutil's answer holds no \"current value = \" and comma: "); c.said(); return;
        case Fix::value_not_a_number: text.add("the value ddcutil reports is not a number from 0 to 255: "); c.said(); return;
        case Fix::getvcp_output_too_long:
            text.add("ddcutil getvcp printed more than the ").add_number(static_cast<std::int64_t>(vcp_output_limit)).add(" bytes brightness takes");
            return;
        case Fix::backlight_path_too_long:
            text.add("a backlight's path does not fit brightness's 512 bytes (").add(step != nullptr ? failure_name(step->error) : "").add(")");
            return;
        case Fix::no_backlight_class:
            text.add("this machine has no ").add(backlight_class_directory).add(": no driver registered a backlight");
            return;
        case Fix::backlight_class_empty:
            text.add(backlight_class_directory).add(" is empty: no driver registered a backlight; the kernel parameter acpi_backlight=native ");
            text.add("may bring up the graphics driver's own");
            return;
        case Fix::ask_for_other_panel:
        case Fix::no_backlight_names_it: write_backlight_fix(c); return;
        case Fix::values_unreadable:
            text.add_outside(device, 80).add(": brightness holds \"").add_outside(values->brightness_text, 40).add("\", max_brightness holds \"");
            text.add_outside(values->maximum_text, 40).add("\"");
            if (step->error == FailureKind::InvalidCharacter || step->error == FailureKind::Overflow) {
                text.add(": brightness reads each as a plain number and a line feed, nothing else");
            }
            return;
        case Fix::maximum_is_zero:
            text.add_outside(device, 80).add(" reports max_brightness 0: it has no range, and brightness answers -1 for it; another backlight ");
            text.add("(the kernel parameter acpi_backlight=native may bring one up) or the driver's fix is needed");
            return;
        case Fix::brightness_over_maximum:
            text.add_outside(device, 80).add("'s brightness is more than 2.55 times its max_brightness: no percentage fits");
            return;
        case Fix::set_verifies:
            text.add("a value the monitor does not take");
            if (advice.number != 0) text.add(" (above ").add_number(static_cast<std::int64_t>(advice.number)).add(")");
            text.add(" answers -1: ddcutil ").add_outside(c.version_text(), 40).add(" reads it back (--noverify in ddcutil's configuration skips that)");
            return;
        case Fix::create_group_i2c:
            if (const Installed& sysusers = machine.installed(OurFile::sysusers); !sysusers.path.empty() && sysusers.read_there) {
                text.add("create it: sudo systemd-sysusers (").add(sysusers.path).add(" names it)");
            } else {
                text.add("create it: sudo groupadd --system i2c");
            }
            return;
        case Fix::join_group_i2c: {
            const Accounts& accounts = machine.accounts();
            const std::optional<gid_t> i2c = accounts.group_id("i2c");
            if (i2c && accounts.lists_member(*i2c, accounts.viewer())) {
                text.add("/etc/group has you in i2c but this session does not: log in again");
            } else {
                write_joining(text.add("where a bus above needs it: "), "i2c", machine);
            }
            return;
        }
        case Fix::install_our_file: {
            const auto file = static_cast<OurFile>(advice.number);
            const OurFileSpec& spec = our_file(file);
            const Installed& installed = machine.installed(file);
            const std::string_view destination = spec.directories.front();
            if (!installed.path.empty()) {
                text.add("udev and systemd do not read /usr/local: copy it to ").add(destination).add("/ (sudo cp ").add(installed.path);
                text.add(' ').add(destination).add("/)");
            } else {
                text.add("copy ").add(spec.source).add(" to ").add(destination).add("/").add(spec.name).add(" (or install the package)");
            }
            return;
        }
        case Fix::sleep_multiplier:
            text.add("ddcutil 2 learns each monitor's timing by itself, and a multiplier stops that: remove it");
            return;
        case Fix::ignore_mmid_with_ddcutil_1:
            text.add("remove it: ddcutil 1 does not need it, and every monitor request answers -1 while it is there");
            return;
        case Fix::exclude_monitor_without_ddc: {
            const std::string_view config = machine.config().path;
            text.add("exclude it in ddcutil's configuration (").add_outside(config.empty() ? "~/.config/ddcutil/ddcutilrc" : config);
            text.add("), under [ddcutil]: options: --ignore-mmid ").add(advice.text.empty() ? "MODEL-ID (ddcutil detect --verbose names it)" : advice.text);
            return;
        }
        case Fix::run_without_sudo:
            write_user(text.add("run brightness-doctor as "), machine.accounts().viewer(), machine).add(", without sudo, to see what its requests meet");
            return;
        case Fix::attach_i2c_buses: text.add("no bus of a display adapter: no monitor can be reached over DDC/CI"); return;
    }
}
