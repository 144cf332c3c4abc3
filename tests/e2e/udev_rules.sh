#!/usr/bin/env bash
# The udev rules and the sysusers.d entry of packaging/, as udev and
# systemd-sysusers read them, on a simulated /sys and /dev: which I2C buses
# the group i2c gets, and which DRM events remove the detect cache. The
# cache's RUN line is then carried out the way systemd-udevd starts it: in
# a mount namespace of its own (PrivateMounts) with the capability
# bounding set of its unit, on what another user can plant at the cache's
# name, and with a stand-in systemd-run for its second removal.
. "$(dirname "$0")/lib.sh"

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
# A stand-in systemd-run that records its arguments, one a line, and exits
# with SYSTEMD_RUN_STATUS: the real one would reach this machine's systemd
# (if it runs), whose timer would act outside this test's mount namespace.
mkdir -p "$WORK/systemd-run"
cat >"$WORK/systemd-run/systemd-run" <<'EOT'
#!/bin/sh
printf '%s\n' "$@" >"$WORK/systemd-run.args"
echo "systemd-run: what it prints" >&2
exit "${SYSTEMD_RUN_STATUS:-0}"
EOT
chmod 755 "$WORK/systemd-run/systemd-run"
export WORK PATH="$WORK/systemd-run:$PATH"

printf 'Display 1\n' >"$cache" && chown 1000:1000 "$cache" && chmod 644 "$cache"
check "the RUN line removes another user's cache in sticky /tmp" "" 0 as_udevd_runs
expect "another user's cache is gone" gone "$cache"

printf 'keep\n' >"$WORK/target"
rm -f "$cache" && ln -s "$WORK/target" "$cache"
check "the RUN line removes a link at the cache's name" "" 0 as_udevd_runs
expect "the link is gone" gone "$cache"
expect "the link's target is untouched" [ "$(cat "$WORK/target")" = keep ]

check "the RUN line with no cache: nothing printed, status 0" "" 0 as_udevd_runs

. "$SOURCE_DIR/tests/e2e/planted_cache.sh"
check_planted_cache_removal "the RUN line" as_udevd_runs

# A detect run that was under way at the hotplug may write its listing after
# the removal: systemd removes the cache once more ten seconds later.
rm -f "$WORK/systemd-run.args" && printf 'Display 1\n' >"$cache"
check "a hotplug: the removal now" "" 0 as_udevd_runs
expect "a hotplug: now, the cache is gone" gone "$cache"
expect "a hotplug: systemd-run asked for the removal in 10 s, without waiting" [ "$(paste -sd' ' "$WORK/systemd-run.args")" = \
    "--no-block --quiet --collect --on-active=10 --timer-property=AccuracySec=1s -- $packaging/brightness-detect-cache remove" ]
mapfile -t later <"$WORK/systemd-run.args"
later=("${later[@]:6}")
printf 'Display 1\n' >"$cache"
check "the later removal (${later[*]})" "" 0 unshare --mount --propagation slave -- "${later[@]}"
expect "the later removal: the listing written meanwhile is gone" gone "$cache"
printf 'Display 1\n' >"$cache"
SYSTEMD_RUN_STATUS=1 check "a hotplug with a failing systemd-run: the removal all the same, nothing printed" "" 0 \
    as_udevd_runs
expect "… the cache is gone" gone "$cache"
# A PATH with what the program and its start need, and no systemd-run.
mkdir -p "$WORK/no-systemd-run"
for tool in unshare setpriv sh cat awk rm; do ln -sf "$(command -v "$tool")" "$WORK/no-systemd-run/$tool"; done
printf 'Display 1\n' >"$cache"
check "a hotplug without systemd-run: the removal all the same, nothing printed" "" 0 \
    as_udevd_runs env PATH="$WORK/no-systemd-run"
expect "… the cache is gone" gone "$cache"

finish
