#!/usr/bin/env bash
# brightness-doctor names each cause of a -1 on the simulated laptop of
# brightness_real_ddcutil.sh, through the real ddcutil: each case breaks one
# thing of a healthy laptop and puts it back, and the doctor names the step
# that fails, its error and a hint with the fix (a group, a module, a file,
# a version), agreeing with brightness and changing nothing (cause and
# agree, doctor_checks.sh). A healthy laptop: status 0, no failed step.
. "$(dirname "$0")/lib.sh"
. "$SOURCE_DIR/tests/e2e/doctor_checks.sh"
start_simulated_laptop machine
chmod 1777 /tmp
mkdir -p /tmp/user-home && chown nobody /tmp/user-home
as_user() { as_nobody env HOME=/tmp/user-home "$@"; }
user_cases=
can_switch_user && user_cases=1

install_our_files
healthy_laptop
status=0
"$D" --json >"$WORK/doctor.json" 2>"$WORK/doctor.err" || status=$?
expect "a healthy laptop: status 0" [ "$status" = 0 ]
expect "a healthy laptop: three connectors, no failed step" \
    json_holds '(.connectors | length == 3) and all(.connectors[]; .failed_step == null and .answer >= 0)' "$WORK/doctor.json"
expect "a healthy laptop: no machine check fails" json_holds 'all(.machine[]; .status != "failed")' "$WORK/doctor.json"
if [ -n "$installed" ]; then
    expect "a healthy laptop: our files installed" json_holds '[.machine[] | select(.check | startswith("installed ")) | .status] == ["ok","ok","ok","ok","ok","ok","ok"]' "$WORK/doctor.json"
fi
"$D" >"$WORK/people.out"
expect "a healthy laptop, for people: status 0, every connector answers" \
    [ "$(grep -c ': brightness get answers [0-9]' "$WORK/people.out")" = 3 ]

# ddcutil: not on PATH, not installed, not executable, too old.
cause "ddcutil not on PATH" DP-1 ddcutil FileNotFound 'put /usr/bin on PATH' env PATH="$WORK/nothing"
cat >"$WORK/without-usr-bin" <<'EOT'
#!/bin/sh
# Runs the program (a full path) where /usr/bin holds nothing.
exec unshare --mount /bin/sh -c 'mount -t tmpfs nothing /usr/bin && exec "$0" "$@"' "$@"
EOT
chmod 755 "$WORK/without-usr-bin"
cause "ddcutil not installed" DP-1 ddcutil FileNotFound 'apt install ddcutil' env PATH=/usr/bin "$WORK/without-usr-bin"
mkdir -p "$WORK/noexec" && cp /usr/bin/ddcutil "$WORK/noexec/ddcutil" && chmod 644 "$WORK/noexec/ddcutil"
cause "ddcutil not executable" DP-1 ddcutil AccessDenied 'chmod \+x' env PATH="$WORK/noexec"
if old_root=$(ddcutil_root_make debian-11 2>"$WORK/old-root.err"); then
    # Debian 11's ddcutil on the simulated monitors: it lists no DRM connectors.
    ddc_simulation_use_ddcutil "$old_root"
    cause "ddcutil 0.9.9 (Debian 11)" DP-1 listing ConnectorNotListed 'ddcutil 0\.9\.9 .*1\.3' env PATH=/usr/bin
    ddc_simulation_use_ddcutil
    healthy_laptop
else
    echo "note: no Debian 11 root, so ddcutil 0.9.9 is not tried: $(cat "$WORK/old-root.err")"
fi

# Access to the bus: only the seat's ACL (the group: doctor_desks.sh).
if [ -n "$user_cases" ]; then
    if command -v python3 >/dev/null; then
        rm -f "$CACHE"
        chmod 660 /dev/i2c-5
        # An ACL as udev's uaccess tag leaves it: rw for the user at the seat.
        python3 -c 'import os, struct, sys
entries = [(1, 6, 0xffffffff), (2, 6, 1000), (4, 6, 0xffffffff), (0x10, 6, 0xffffffff), (0x20, 0, 0xffffffff)]
os.setxattr(sys.argv[1], "system.posix_acl_access", struct.pack("<I", 2) + b"".join(struct.pack("<HHI", *e) for e in entries))' /dev/i2c-5
        cause "a bus given only to the user at the seat (uaccess) from another login" DP-1 listing ConnectorNotListed \
            'uaccess.*SSH.*i2c' as_user
        healthy_laptop
    fi
fi
rm -f /dev/i2c-* && rm -rf /sys/class/i2c-dev /sys/module/i2c_dev
cause "i2c-dev not loaded" DP-1 detect CommandFailed 'modprobe i2c-dev' 
healthy_laptop

# The monitor: DDC/CI off, excluded in ddcutilrc, nothing plugged in, or
# it stops answering after the detect.
ddc_simulation_monitor 6 card0-DP-2 ddc 0 && chmod 666 /dev/i2c-6
cause "DDC/CI switched off in the monitor" DP-2 listing ConnectorNotListed 'switch DDC/CI on'
ddc_simulation_monitor 7 card0-HDMI-A-1 edid 0 && chmod 666 /dev/i2c-7
cause "nothing plugged into the connector" HDMI-A-1 listing ConnectorNotListed 'nothing is plugged into HDMI-A-1'
healthy_laptop
printf '[ddcutil]\noptions: --ignore-mmid SIM-SIM_DP_1-5\n' >"$HOME/.config/ddcutil/ddcutilrc"
cause "an option ddcutil 1.4 refuses in ddcutilrc" DP-1 detect CommandFailed 'before 2\.0 knows no --ignore-mmid'
if new_root=$(ddcutil_root_make debian-13 2>"$WORK/new-root.err"); then
    ddc_simulation_use_ddcutil "$new_root"
    cause "a monitor excluded in ddcutilrc (ddcutil 2)" DP-1 listing ConnectorNotListed 'excluded.*--ignore-mmid SIM-SIM_DP_1-5'
    # The machine's checks with ddcutil 2: a sleep multiplier, a monitor
    # without DDC/CI.
    healthy_laptop
    ddc_simulation_monitor 6 card0-DP-2 ddc 0 && chmod 666 /dev/i2c-6
    printf '[ddcutil]\noptions: --sleep-multiplier .5\n' >"$HOME/.config/ddcutil/ddcutilrc"
    "$D" --json >"$WORK/doctor.json" 2>/dev/null
    expect "ddcutil 2: a sleep multiplier slows it down" grep -q '^warning|.*remove it' <<<"$(machine_check 'ddcutilrc sleep multiplier')"
    expect "ddcutil 2: a monitor without DDC/CI, to exclude" grep -q '^warning|.*--ignore-mmid SIM-SIM_DP_2-6' <<<"$(machine_check 'DDC/CI DP-2')"
    expect "… what it costs: a detect run's wait, not every request's" \
        json_holds '[.machine[] | select(.check == "DDC/CI DP-2") | .found[0]] | .[0] | test("every detect run") and (test("every request") | not)' \
        "$WORK/doctor.json"
    expect "… the laptop's own panel is no monitor to exclude" json_holds '[.machine[] | select(.check == "DDC/CI eDP-1")] == []' \
        "$WORK/doctor.json"
    printf '[ddcutil]\noptions: --ignore-mmid SIM-SIM_DP_2-6\n' >"$HOME/.config/ddcutil/ddcutilrc"
    "$D" --json >"$WORK/doctor.json" 2>/dev/null
    expect "ddcutil 2: --ignore-mmid, known and kept" [ "$(machine_check 'ddcutilrc --ignore-mmid SIM-SIM_DP_2-6')" = "ok|null" ]
    ddc_simulation_use_ddcutil
else
    echo "note: no Debian 13 root, so ddcutil 2's exclusion is not tried: $(cat "$WORK/new-root.err")"
fi
healthy_laptop
"$B" get DP-1 >/dev/null
printf 'ddc 0\n' >>"$DDC_SIMULATION_DIR/i2c-5"
cause "a monitor that stops answering after the detect" DP-1 getvcp CommandFailed 'did not answer'
healthy_laptop

# The detect cache: another user's and stale, a directory, older than the
# last change of monitors, a full /tmp.
if [ -n "$user_cases" ]; then
    "$B" get DP-1 >/dev/null && touch -d "@$(($(date +%s) - 7200))" "$CACHE"
    cause "another user's stale cache" DP-1 detect AccessDenied 'sudo rm -f /tmp/ddcutil_detect_cache.txt' as_user
fi
rm -rf "$CACHE" && mkdir "$CACHE"
cause "a directory at the cache's name" DP-1 detect IsDir 'rm -r /tmp/ddcutil_detect_cache.txt'
rm -rf "$CACHE"
"$B" get DP-1 >/dev/null
ddc_simulation_monitor 9 card0-DP-3 brightness 20 && chmod 666 /dev/i2c-9
cause "a cache older than the last change of monitors" DP-3 listing ConnectorNotListed \
    'older than the last change of monitors.*rm -f /tmp/ddcutil_detect_cache.txt'
healthy_laptop
# No file can be created in /tmp: every inode in use (the files the checks
# write exist already, and are only rewritten).
: >"$WORK/doctor.json" && : >"$WORK/doctor.err" && : >"$CALLS"
# (tmpfs takes no fewer inodes than it uses, so one more, then that one.)
if mount -o remount,nr_inodes=$(($(df --output=iused /tmp | tail -n 1) + 1)) /tmp && : >/tmp/inode-filler; then
    cause "a full /tmp" DP-1 detect NoSpaceLeft 'free space in /tmp'
    mount -o remount,nr_inodes=100000 /tmp
    rm -f /tmp/inode-filler
else
    echo "note: /tmp cannot be filled here: the full /tmp is not tried"
fi

# The panel: no backlight names the connector (each kind that exists),
# max_brightness 0, no write access for set.
rm /sys/class/backlight/intel_backlight
for kind in acpi_video0:../../0000:00:02.0 nvidia_0:../../0000:01:00.0 nvidia_wmi_ec_backlight:../../PNP0C14:00 \
    amdgpu_bl0:../../0000:03:00.0; do
    sandbox_backlight "${kind%%:*}" "${kind#*:}" '10\n' '100\n'
    cause "only ${kind%%:*}, whose device is no connector" eDP-1 backlight BacklightDeviceNotFound \
        "${kind%%:*}.*acpi_backlight=native"
    rm "/sys/class/backlight/${kind%%:*}"
done
healthy_laptop
sandbox_attribute_set /sys/class/backlight/intel_backlight/max_brightness '0\n'
cause "a panel whose max_brightness is 0" eDP-1 panel-value MaximumIsZero 'max_brightness 0'
healthy_laptop
if [ -n "$user_cases" ]; then
    agree "a panel the user may read, not write" eDP-1 '' as_user
    expect "… set would fail: AccessDenied" [ "$(doctor_field set_error)" = AccessDenied ]
    expect "… the hint names the group video" grep -q 'usermod -aG video' <<<"$(doctor_field set_hint)"
fi
# For set: the read-back of ddcutil 1.4 refuses a value the monitor clamps.
agree "a monitor whose set reads the value back" DP-1 ''
expect "… the set hint names the read-back and --noverify" grep -q 'above 100.*--noverify' <<<"$(doctor_field set_hint)"

# The machine's checks: a file of ours missing.
if [ -n "$installed" ]; then
    rm /usr/lib/modules-load.d/brightness-i2c.conf
    "$D" --json >"$WORK/doctor.json" 2>/dev/null
    expect "a missing modules-load.d entry: named, with where to copy it" \
        grep -q '^warning|copy packaging/brightness-i2c.modules-load.conf to /etc/modules-load.d/' \
        <<<"$(machine_check 'installed modules-load.d/brightness-i2c.conf')"
fi

# Read-only in its system calls too: the doctor itself (not ddcutil)
# opens nothing but /dev/null for writing, and renames, removes, creates,
# changes the mode or owner of, or writes nothing (standard output aside).
rm -f "$CACHE" && "$B" get DP-1 >/dev/null && touch -d "@$(($(date +%s) - 7200))" "$CACHE"
$TRACE -qq -e signal=none -o "$WORK/doctor.trace" -e trace=openat,open,creat,rename,renameat,renameat2,unlink,unlinkat,rmdir,mkdir,mkdirat,chmod,fchmod,fchmodat,chown,fchown,fchownat,lchown,setxattr,lsetxattr,fsetxattr,removexattr,truncate,ftruncate,link,linkat,symlink,symlinkat,utimensat,write \
    "$D" >/dev/null 2>&1
expect "the doctor's calls: no open for writing but /dev/null's" \
    bash -c "! grep -E '^open' '$WORK/doctor.trace' | grep -E 'O_(WRONLY|RDWR|CREAT|TRUNC)' | grep -v '\"/dev/null\", O_RDWR|O_CLOEXEC)'"
expect "the doctor's calls: no rename, removal, mode, owner or time changed" \
    bash -c "! grep -Ev '^(openat|open|write)\(' '$WORK/doctor.trace' | grep -q ."
expect "the doctor's calls: writes to standard output only" bash -c "! grep -E '^write\(' '$WORK/doctor.trace' | grep -qv '^write(1, '"
expect "the doctor's calls: the trace holds its run" grep -q 'ddcutil_detect_cache' "$WORK/doctor.trace"

finish
