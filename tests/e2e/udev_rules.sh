#!/usr/bin/env bash
# The udev rules and the sysusers.d entry of packaging/, as udev and
# systemd-sysusers read them, on a simulated /sys and /dev: which I2C buses
# the group i2c gets, and which DRM events remove the detect cache. The
# cache's RUN line is then carried out the way systemd-udevd starts it: in
# a mount namespace of its own (PrivateMounts) with the capability
# bounding set of its unit, on what another user can plant at the cache's
# name, with a stand-in systemd-run for the deletion and the later
# removals, and with the real one facing a manager that never answers.
. "$(dirname "$0")/lib.sh"
. "$SOURCE_DIR/tests/e2e/systemd_units.sh"
. "$SOURCE_DIR/tests/e2e/planted_cache.sh"

packaging=$SOURCE_DIR/packaging
missing=()
for tool in udevadm systemd-sysusers setpriv mknod; do command -v "$tool" >/dev/null || missing+=("$tool"); done
if [ ${#missing[@]} -gt 0 ]; then
    echo "SKIP: ${missing[*]} missing (Debian: apt-get install udev systemd util-linux)"
    exit 77
fi
udevd_unit=/lib/systemd/system/systemd-udevd.service
if [ ! -f "$udevd_unit" ]; then
    echo "SKIP: no $udevd_unit to take udevd's sandbox from (Debian: apt-get install udev)"
    exit 77
fi
# Device nodes and other users' files: root outside a user namespace.
if ! mknod "$WORK/node" c 89 0 2>/dev/null || ! chown 1000:1000 "$WORK/node" 2>/dev/null; then
    echo "SKIP: device nodes and chown need root outside a user namespace"
    exit 77
fi
rm -f "$WORK/node"
if ! read_only_machine_root; then
    echo "SKIP: / cannot be made read-only in this namespace, and the removal must not reach the machine's files"
    exit 77
fi

# udev itself sees only what is made here: /sys, /dev, /run and the rules
# directories are fresh tmpfs mounts, and only this project's rules are
# read (from /run/udev/rules.d).
mount -t tmpfs udev-rules-sys /sys
mount -t tmpfs udev-rules-run /run
for dir in /etc/udev/rules.d /usr/local/lib/udev/rules.d /usr/lib/udev/rules.d; do
    [ -d "$dir" ] && mount -t tmpfs udev-rules-empty "$dir"
done
mkdir -p "$WORK/dev"
mount -t tmpfs udev-rules-dev "$WORK/dev"
touch "$WORK/dev/null" && mount --bind /dev/null "$WORK/dev/null"
ln -s /proc/self/fd "$WORK/dev/fd"
mount --move "$WORK/dev" /dev
mkdir -p /run/udev/rules.d /dev/dri /sys/bus/i2c /sys/bus/pci /sys/class/i2c-dev /sys/class/drm
cp "$packaging"/90-brightness-*.rules /run/udev/rules.d/
# The simulated devices live on tmpfs, not sysfs: libudev checks that only
# when this is unset.
export SYSTEMD_DEVICE_VERIFY_SYSFS=0

# The group: systemd-sysusers adds i2c as a system group where there is
# none, and leaves an existing one as it is.
sysusers_root() {  # DIR GROUP_LINE...: a root whose /etc/group has these lines
    mkdir -p "$1/etc"
    cp /etc/passwd "$1/etc/passwd"
    printf '%s\n' root:x:0: video:x:44: "${@:2}" >"$1/etc/group"
    : >"$1/etc/shadow"
    : >"$1/etc/gshadow"
}
sysusers_root "$WORK/fresh"
systemd-sysusers --root="$WORK/fresh" "$packaging/brightness-i2c.sysusers.conf" >/dev/null 2>&1
gid=$(awk -F: '$1 == "i2c" { print $3 }' "$WORK/fresh/etc/group")
expect "sysusers creates the group i2c" [ -n "$gid" ]
expect "sysusers makes i2c a system group (gid $gid)" [ "${gid:-1000}" -lt 1000 ]
expect "sysusers adds no user" cmp -s /etc/passwd "$WORK/fresh/etc/passwd"
sysusers_root "$WORK/existing" i2c:x:123:alice
cp "$WORK/existing/etc/group" "$WORK/group.before"
systemd-sysusers --root="$WORK/existing" "$packaging/brightness-i2c.sysusers.conf" >/dev/null 2>&1
expect "sysusers leaves an existing group i2c alone" cmp -s "$WORK/group.before" "$WORK/existing/etc/group"
# udev resolves GROUP="i2c" through this group file.
mount --bind "$WORK/fresh/etc/group" /etc/group

# A device directory as the kernel lays it out: a uevent file and the link
# to its subsystem.
device() {  # DIR SUBSYSTEM_DIR UEVENT_TEXT
    mkdir -p "$1"
    printf '%b' "$3" >"$1/uevent"
    ln -s "$2" "$1/subsystem"
}
pci_device() {  # DIR CLASS
    device "$1" /sys/bus/pci "PCI_CLASS=${2#0x}\n"
    printf '%s\n' "$2" >"$1/class"
}
# An I2C adapter i2c-BUS under PARENT, its i2c-dev device, and the node in
# /dev as the kernel makes it (root's; mode 0644 here, so that a change shows).
i2c_bus() {  # PARENT BUS
    device "$1/i2c-$2" /sys/bus/i2c 'DEVTYPE=i2c_adapter\n'
    device "$1/i2c-$2/i2c-dev/i2c-$2" /sys/class/i2c-dev "MAJOR=89\nMINOR=$2\nDEVNAME=i2c-$2\n"
    mknod -m 0644 "/dev/i2c-$2" c 89 "$2"
}
igpu=/sys/devices/pci0000:00/0000:00:02.0
pci_device "$igpu" 0x030000
card0=$igpu/drm/card0
device "$card0" /sys/class/drm 'MAJOR=226\nMINOR=0\nDEVNAME=dri/card0\nDEVTYPE=drm_minor\n'
mknod -m 0660 /dev/dri/card0 c 226 0
device "$card0/card0-DP-1" /sys/class/drm 'DEVTYPE=drm_connector\n'
pci_device /sys/devices/pci0000:00/0000:01:00.0 0x038000
pci_device /sys/devices/pci0000:00/0000:02:00.0 0x030200
pci_device /sys/devices/pci0000:00/0000:00:1f.4 0x0c0500
device /sys/devices/platform/i2c_designware.0 /sys/bus/platform ''

# bus  parent of the adapter                        group and mode after udev
buses='
4  /sys/devices/pci0000:00/0000:00:02.0             i2c 660   VGA controller 0x030000, a bus of the card
5  /sys/devices/pci0000:00/0000:00:02.0/drm/card0/card0-DP-1  i2c 660  DisplayPort AUX bus under its connector
6  /sys/devices/pci0000:00/0000:01:00.0             i2c 660   display controller 0x038000 (hybrid laptops)
7  /sys/devices/pci0000:00/0000:02:00.0             i2c 660   3D controller 0x030200
0  /sys/devices/pci0000:00/0000:00:1f.4             root 644  SMBus controller 0x0c0500, left alone
1  /sys/devices/platform/i2c_designware.0           root 644  platform bus without a PCI class, left alone
'
while read -r bus parent group mode what; do
    [ -n "$bus" ] || continue
    i2c_bus "$parent" "$bus"
    udevadm test --action=add "$parent/i2c-$bus/i2c-dev/i2c-$bus" >"$WORK/udev.log" 2>&1
    expect "/dev/i2c-$bus, $what: $group $mode (is $(stat -c '%G %a' "/dev/i2c-$bus"))" \
        [ "$(stat -c '%G %a' "/dev/i2c-$bus")" = "$group $mode" ]
done <<<"$buses"

# Which events remove the cache: what udevadm test says it would run.
cache_run="brightness-detect-cache hotplug"
# action  device        extra uevent properties              run
events='
change  card0           HOTPLUG=1                           yes  a hotplug
change  card0           HOTPLUG=1\nCONNECTOR=95\nPROPERTY=96  yes  a hotplug of one connector
change  card0           LEASE=1                             no   a lease event
add     card0           HOTPLUG=1                           no   a card added
change  i2c-4           HOTPLUG=1                           no   another subsystem
'
while read -r action name extra runs what; do
    [ -n "$action" ] || continue
    case $name in
        card0) dir=$card0 base='MAJOR=226\nMINOR=0\nDEVNAME=dri/card0\nDEVTYPE=drm_minor\n' ;;
        i2c-4) dir=$igpu/i2c-4/i2c-dev/i2c-4 base='MAJOR=89\nMINOR=4\nDEVNAME=i2c-4\n' ;;
    esac
    printf '%b' "$base$extra\n" >"$dir/uevent"
    udevadm test --action="$action" "$dir" >"$WORK/udev.log" 2>&1
    runs_now=no
    grep -qxF "run: '$cache_run'" "$WORK/udev.log" && runs_now=yes
    expect "$what ($action $name $extra): cache removal runs: $runs_now, expected $runs" [ "$runs_now" = "$runs" ]
done <<<"$events"
printf '%b' 'MAJOR=226\nMINOR=0\nDEVNAME=dri/card0\nDEVTYPE=drm_minor\nHOTPLUG=1\n' >"$card0/uevent"
udevadm test --action=change "$card0" >"$WORK/udev.log" 2>&1
run_line=$(sed -n "s/^run: '\(.*\)'$/\1/p" "$WORK/udev.log")
expect "a hotplug runs the removal and nothing else ($run_line)" [ "$run_line" = "$cache_run" ]

# The RUN line as systemd-udevd starts it: split at blanks, in a mount
# namespace whose mounts are slaves of the host's, without the capabilities
# that the unit's CapabilityBoundingSet=~ takes away.
dropped=$(sed -n 's/^CapabilityBoundingSet=~//p' "$udevd_unit" | tr 'A-Z ' 'a-z\n' | sed -n 's/^cap_\(.*\)/-\1/p' | paste -sd,)
expect "udevd's unit takes capabilities away ($dropped)" [ -n "$dropped" ]
expect "udevd's unit leaves /tmp shared (no PrivateTmp, ProtectSystem or path restrictions)" \
    [ -z "$(grep -E '^(PrivateTmp=(yes|true|on|1)|ProtectSystem=strict|ReadOnlyPaths=|InaccessiblePaths=|TemporaryFileSystem=)' "$udevd_unit")" ]
# A program named without a path is run from /usr/lib/udev, where the
# package installs packaging/'s file of that name.
read -ra run_argv <<<"$run_line"
case ${run_argv[0]} in /*) ;; *) run_argv[0]=$packaging/${run_argv[0]} ;; esac
# The arguments, if any, go in front (a tracer).
as_udevd_runs() { "$@" unshare --mount --propagation slave setpriv --bounding-set "$dropped" -- "${run_argv[@]}"; }
cache=/tmp/ddcutil_detect_cache.txt
gone() { [ ! -e "$1" ] && [ ! -L "$1" ]; }
use_systemd_run_stand_in
deleted_later() { wait_for_units && nothing_aside; }
deleted_in_place() { gone "$cache" && nothing_aside; }
printf 'Display 1\n' >"$cache" && chown 1000:1000 "$cache" && chmod 644 "$cache"
check "the RUN line removes another user's cache in sticky /tmp" "" 0 as_udevd_runs
expect "another user's cache is gone" gone "$cache"
expect "… deleted in a unit of systemd's, its memory, time, CPU and I/O bounded" [ "$(systemd_run_calls | head -n 1)" = \
    "--no-block --quiet --collect --property=MemoryMax=64M --property=RuntimeMaxSec=900 --property=Nice=19 --property=IOSchedulingClass=idle -- $packaging/brightness-detect-cache purge" ]
expect "… and that deletion leaves nothing behind" deleted_later

printf 'keep\n' >"$WORK/target"
rm -f "$cache" && ln -s "$WORK/target" "$cache"
check "the RUN line removes a link at the cache's name" "" 0 as_udevd_runs
expect "the link is gone" gone "$cache"
expect "the link's target is untouched" [ "$(cat "$WORK/target")" = keep ]

check "the RUN line with no cache: nothing printed, status 0" "" 0 as_udevd_runs

check_planted_cache_removal "the RUN line" as_udevd_runs

# A chain of directories ten pieces deep (the bench has a million): the
# udev event only moves it aside, and the deletion after it keeps to the
# memory of one piece, where rm -rf's grows with the depth. Peak memory of
# the largest process, by GNU time.
plant_chain() {
    python3 -c '
import os, sys
os.mkdir(sys.argv[1]); os.chdir(sys.argv[1])
for _ in range(100000):
    os.mkdir("d"); os.chdir("d")' "$cache" && chown -R 1000:1000 "$cache"
}
peak_kb() { cut -d' ' -f2 "$WORK/time"; }
forget_systemd_run_calls
plant_chain
SYSTEMD_RUN_MODE=record check "a chain of 100000 directories: the RUN line" "" 0 \
    as_udevd_runs /usr/bin/time -f '%e %M' -o "$WORK/time"
expect "… the name is free at once ($(cut -d' ' -f1 "$WORK/time") s)" gone "$cache"
expect "… in the udev event under 8 MB ($(peak_kb) kB)" [ "$(peak_kb)" -lt 8192 ]
check "… the deletion after it" "" 0 /usr/bin/time -f '%e %M' -o "$WORK/time" "$packaging/brightness-detect-cache" purge
expect "… deletes it all" nothing_aside
expect "… under 12 MB ($(peak_kb) kB)" [ "$(peak_kb)" -lt 12288 ]
plant_chain
/usr/bin/time -f '%e %M' -o "$WORK/time" rm -rf "$cache"
expect "… where rm -rf takes more ($(peak_kb) kB)" [ "$(peak_kb)" -ge 12288 ]

# A detect run that was under way at the hotplug writes its listing after
# the removal, and so does one that began before the new monitor answered.
# The timers that systemd-run recorded fire in their order; the slow run's
# listing comes at its time after the hotplug: 1.5 s (the usual run), 11 s
# and 20 s (ddcutil 2.2 beside eight and sixteen monitors without DDC/CI).
for detect_s in 1.5 11 20; do
    forget_systemd_run_calls
    printf 'Display 1\n' >"$cache"
    check "a hotplug, a detect of $detect_s s under way: the removal now" "" 0 as_udevd_runs
    expect "… the cache is gone" gone "$cache"
    written=
    write_listing_in_time() {  # TIMER_S: the slow run's listing, once it is due
        if [ -z "$written" ] && [ "$(awk -v a="$detect_s" -v b="$1" 'BEGIN { print (a < b) }')" = 1 ]; then
            printf 'Display 1\n' >"$cache" && written=1
        fi
    }
    BEFORE_TIMER=write_listing_in_time fire_timers
    expect "… its listing was written before a later removal" [ -n "$written" ]
    expect "… and is gone after the later removals ($(systemd_run_calls | sed -n 's/.*--on-active=\([0-9]*\).*/\1 s/p' | paste -sd' '))" \
        gone "$cache"
done
forget_systemd_run_calls
printf 'Display 1\n' >"$cache"
SYSTEMD_RUN_MODE=fail check "a hotplug with a failing systemd-run: the removal all the same, nothing printed" "" 0 \
    as_udevd_runs
expect "… the cache is gone, deleted in place" deleted_in_place
no_timer() { ! systemd_run_calls | grep -q -e --on-active; }
expect "… and no timer asked for after the failure" no_timer
# A PATH with what the program and its start need, and no systemd-run.
mkdir -p "$WORK/no-systemd-run"
for tool in unshare setpriv sh cat awk rm mktemp mv rmdir stat flock find timeout mkdir; do
    ln -sf "$(command -v "$tool")" "$WORK/no-systemd-run/$tool"
done
printf 'Display 1\n' >"$cache"
check "a hotplug without systemd-run: the removal all the same, nothing printed" "" 0 \
    as_udevd_runs env PATH="$WORK/no-systemd-run"
expect "… the cache is gone, deleted in place" deleted_in_place

# The real systemd-run, facing a manager that takes the connection and
# never answers (Debian 12's waits 90 s): the RUN program goes on after a
# few seconds, and deletes in place.
forget_systemd_run_calls
if silent_manager_start; then
    mkdir "$cache" && echo x >"$cache/file"
    start_ms=$(($(date +%s%N) / 1000000))
    check "a hotplug, a manager that never answers: nothing printed" "" 0 as_udevd_runs env PATH="${PATH#"$SYSTEMD_RUN_DIR/bin:"}"
    took_ms=$(($(date +%s%N) / 1000000 - start_ms))
    expect "… the RUN program ended within 10 s (in $took_ms ms)" [ "$took_ms" -lt 10000 ]
    expect "… the cache is gone, deleted in place" deleted_in_place
    silent_manager_stop
else
    fail_case "a manager that never answers: its socket is listening"
fi

finish
