# Simulated DDC/CI monitors for the real ddcutil, inside a private mount
# namespace whose /tmp is already a fresh tmpfs. Nothing outside the
# namespace changes: /dev and /sys are covered by tmpfs trees made here,
# and /usr/bin/ddcutil by a wrapper that preloads the simulation
# (tests/ddc_simulation/simulated_monitors.cpp) into the real program:
# this machine's own, or the ddcutil of another Debian release's root
# (scripts/lib/ddcutil_root.sh), run by that root's own dynamic loader
# with that root's libraries, so that any user can run it as a user runs
# ddcutil (a chroot would need root). Needs scripts/lib/sandbox.sh.
#
#   ddc_simulation_possible            whether it can run here (says why not
#                                      on standard error)
#   ddc_simulation_start LIBRARY [ROOT]
#                                      once, before the other calls; ROOT: the
#                                      Debian root whose ddcutil to run
#   ddc_simulation_monitor BUS CONNECTOR [KEY VALUE]...
#                                      a monitor on /dev/i2c-BUS, wired to the
#                                      DRM connector (card0-DP-1, card1-HDMI-A-1,
#                                      ...); keys as the library reads them
#                                      (model, serial, names, edid, ddc,
#                                      brightness, max)
#   ddc_simulation_change BUS KEY VALUE
#                                      a monitor that stays plugged in changes:
#                                      answers DDC/CI now or no longer (ddc),
#                                      another brightness or maximum
#   ddc_simulation_panel BUS CONNECTOR BACKLIGHT BRIGHTNESS MAX
#                                      a laptop panel on an eDP connector with its
#                                      backlight device, as the kernel links it
#   ddc_simulation_use_ddcutil [ROOT]  from now on the ddcutil of ROOT (none:
#                                      this machine's)
#   ddc_simulation_sleep_divisor N     ddcutil's waits divided by N (1: real time)
#   ddc_simulation_clear               unplugs every monitor and panel
#   ddc_simulation_closed_buses_desk   a new machine: a monitor on DP-1 (bus 3,
#                                      40 %, open to every user) beside five
#                                      buses of a second card only root may open
#   ddc_simulation_eleven_monitors_desk
#                                      a new machine: a panel on eDP-1 and
#                                      eleven monitors DP-1 to DP-11 (buses 3 to
#                                      13, 21 to 31 %) with names and serial
#                                      numbers of full length: a listing over
#                                      4096 bytes
#   ddc_simulation_excluded_monitor_desk
#                                      a new machine: DP-1, DP-2, DP-3 (buses 3
#                                      to 5: 40, 20, 30 %), DP-3 excluded in
#                                      $HOME/.config/ddcutil/ddcutilrc
#   ddc_simulation_keep_ddcutil_cache  from now on ddcutil keeps its cache
#                                      (~/.cache/ddcutil: ddcutil 2's timing
#                                      data) from run to run; until then every
#                                      run starts without one
#   ddc_simulation_fresh_ddcutil_cache from now on every run starts without one
#   ddc_simulation_laptop              the demo's machine: a panel on eDP-1,
#                                      monitors on DP-1 and HDMI-A-1, a coretemp
#                                      sensor (needs scripts/lib/sandbox.sh)
#
# DDC_SIMULATION_DIR holds one file per bus; a value that ddcutil sets is
# written back there, so it is read in the next run. Each run of ddcutil
# adds its arguments as a line to $DDC_SIMULATION_DIR/calls. The files are
# root's: a case that runs ddcutil as another user hands them over.

. "$(dirname "${BASH_SOURCE[0]}")/ddcutil_root.sh"
DDC_SIMULATION_DIR=/tmp/ddc-simulation

# Debian's ddcutil, and root outside any user namespace: in a user
# namespace the device files bound into a new /dev cannot be written.
ddc_simulation_possible() {
    if [ ! -x /usr/bin/ddcutil ]; then
        echo "ddc simulation: /usr/bin/ddcutil is not installed (Debian: apt-get install ddcutil)" >&2
        return 1
    fi
    if ! sandbox_real_root; then
        echo "ddc simulation: needs root (in a user namespace the new /dev cannot pass on /dev/null)" >&2
        return 1
    fi
}

ddc_simulation_start() {
    local library=$1 root=${2:-} device
    ddc_simulation_possible || return 1
    mkdir -p "$DDC_SIMULATION_DIR/dev" "$DDC_SIMULATION_DIR/sys"
    # The devices programs need, bound from the real /dev; then the i2c
    # buses are plain files that only the preloaded library opens.
    mount -t tmpfs ddc-simulation-dev "$DDC_SIMULATION_DIR/dev"
    # fuse: for the panels' attributes (sandbox_backlight_device).
    for device in null zero full random urandom tty fuse; do
        [ -e "/dev/$device" ] || continue
        touch "$DDC_SIMULATION_DIR/dev/$device"
        mount --bind "/dev/$device" "$DDC_SIMULATION_DIR/dev/$device"
    done
    ln -s /proc/self/fd "$DDC_SIMULATION_DIR/dev/fd"
    ln -s /proc/self/fd/0 "$DDC_SIMULATION_DIR/dev/stdin"
    ln -s /proc/self/fd/1 "$DDC_SIMULATION_DIR/dev/stdout"
    ln -s /proc/self/fd/2 "$DDC_SIMULATION_DIR/dev/stderr"
    mount --move "$DDC_SIMULATION_DIR/dev" /dev
    ddc_simulation_sysfs

    cp "$library" "$DDC_SIMULATION_DIR/simulated_monitors.so"
    cp "$(dirname "$library")/simulated_edid" "$DDC_SIMULATION_DIR/simulated_edid"
    touch "$DDC_SIMULATION_DIR/ddcutil.real" "$DDC_SIMULATION_DIR/ddcutil"
    mount --bind /usr/bin/ddcutil "$DDC_SIMULATION_DIR/ddcutil.real"
    ddc_simulation_use_ddcutil "$root"
    mount --bind "$DDC_SIMULATION_DIR/ddcutil" /usr/bin/ddcutil
}

# ddcutil itself, unmodified, behind a wrapper that preloads the
# simulation: the environment brightness passes on does not matter.
# ddcutil 2 learns its waits into ~/.cache/ddcutil, which would carry one
# case's monitors into the next: each run gets a cache directory of its own
# unless the case keeps it. Without HOME it has none at all. The wrapper is
# rewritten in place, so that /usr/bin/ddcutil, bound to it, follows.
ddc_simulation_use_ddcutil() {
    local root=${1:-} run=$DDC_SIMULATION_DIR/ddcutil.real
    [ -z "$root" ] || run=$(ddcutil_root_ddcutil "$root")
    cat >"$DDC_SIMULATION_DIR/ddcutil" <<EOT
#!/bin/sh
printf '%s\n' "\$*" >>$DDC_SIMULATION_DIR/calls
if [ -n "\${HOME+set}" ] && [ ! -e $DDC_SIMULATION_DIR/keep_ddcutil_cache ]; then
    XDG_CACHE_HOME=\$(mktemp -d /tmp/ddcutil-cache.XXXXXX) && export XDG_CACHE_HOME
fi
LD_PRELOAD=$DDC_SIMULATION_DIR/simulated_monitors.so DDC_SIMULATION_DIR=$DDC_SIMULATION_DIR exec $run "\$@"
EOT
    chmod 755 "$DDC_SIMULATION_DIR/ddcutil"
}

# A sysfs of our own: the graphics card; its connectors and buses follow.
ddc_simulation_sysfs() {
    mount -t tmpfs ddc-simulation-sys /sys
    local gpu=/sys/devices/pci0000:00/0000:00:02.0
    mkdir -p "$gpu" /sys/bus/pci/drivers/i915 /sys/module/i915 /sys/module/i2c_dev /sys/bus/i2c/devices \
        /sys/class/drm /sys/class/i2c-dev /sys/class/backlight
    ln -s ../../../../module/i915 /sys/bus/pci/drivers/i915/module
    printf 'DRIVER=i915\nPCI_CLASS=30000\n' >"$gpu/uevent"
    printf '0x030000\n' >"$gpu/class"
    printf '0x8086\n' >"$gpu/vendor"
    printf '0x9a49\n' >"$gpu/device"
    ln -s ../../../bus/pci/drivers/i915 "$gpu/driver"
    ln -s ../../../bus/pci "$gpu/subsystem"
    mkdir -p /sys/bus/pci/devices && ln -s ../../../devices/pci0000:00/0000:00:02.0 /sys/bus/pci/devices/0000:00:02.0
}

# Unplugs every monitor and panel: the next ones start a new machine.
# The panels' device directories are mounts of their own inside /sys.
ddc_simulation_clear() {
    umount -R /sys
    rm -f /dev/i2c-* "$DDC_SIMULATION_DIR"/i2c-*
    ddc_simulation_sysfs
}

ddc_simulation_closed_buses_desk() {
    ddc_simulation_clear
    ddc_simulation_monitor 3 card0-DP-1 brightness 40
    ddc_simulation_monitor 4 card1-DP-2
    ddc_simulation_monitor 5 card1-DP-3
    local bus
    for bus in 6 7 8; do ddc_simulation_monitor "$bus" "card1-DP-$((bus - 2))" edid 0; done
    chmod 600 /dev/i2c-[45678]
    chmod 666 /dev/i2c-3 "$DDC_SIMULATION_DIR"/i2c-*
}

ddc_simulation_eleven_monitors_desk() {
    ddc_simulation_clear
    ddc_simulation_panel 2 card0-eDP-1 intel_backlight 48000 96000
    local i
    for i in $(seq 1 11); do
        ddc_simulation_monitor $((i + 2)) "card0-DP-$i" model "$(printf 'SIM MODEL %03d' "$i")" \
            serial "$(printf 'SN-%010d' "$i")" brightness $((i + 20))
    done
}

ddc_simulation_excluded_monitor_desk() {
    ddc_simulation_clear
    ddc_simulation_monitor 3 card0-DP-1 brightness 40
    ddc_simulation_monitor 4 card0-DP-2 brightness 20
    ddc_simulation_monitor 5 card0-DP-3 brightness 30
    mkdir -p "$HOME/.config/ddcutil"
    # The monitor model id as ddcutil spells it: maker, model, product code.
    printf '[ddcutil]\noptions: --ignore-mmid SIM-SIM_DP_3-5\n' >"$HOME/.config/ddcutil/ddcutilrc"
}

# The card's directory, made on first use: /sys/class/drm/cardN.
ddc_simulation_card() {
    local card=$1 gpu=/sys/devices/pci0000:00/0000:00:02.0
    local dir=$gpu/drm/$card
    if [ ! -d "$dir" ]; then
        mkdir -p "$dir"
        printf 'MAJOR=226\nMINOR=%s\nDEVNAME=dri/%s\nDEVTYPE=drm_minor\n' "${card#card}" "$card" >"$dir/uevent"
        ln -s ../../../../../class/drm "$dir/subsystem"
        ln -s ../../../0000:00:02.0 "$dir/device"
        ln -s "../../devices/pci0000:00/0000:00:02.0/drm/$card" "/sys/class/drm/$card"
    fi
    echo "$dir"
}

ddc_simulation_monitor() {
    local bus=$1 connector=$2
    shift 2
    local card=${connector%%-*}
    local card_dir
    card_dir=$(ddc_simulation_card "$card")
    local dir=$card_dir/$connector
    mkdir -p "$dir"
    printf 'DEVTYPE=drm_connector\n' >"$dir/uevent"
    ln -s ../../../../../../class/drm "$dir/subsystem"
    ln -s "../../devices/pci0000:00/0000:00:02.0/drm/$card/$connector" "/sys/class/drm/$connector"
    printf 'enabled\n' >"$dir/enabled"
    printf 'On\n' >"$dir/dpms"
    # The monitor's file: defaults first, then the caller's keys.
    {
        printf 'model SIM %s\nserial %s\nedid 1\nddc 1\nbrightness 50\nmax 100\n' "${connector#*-}" "$bus"
        while [ $# -ge 2 ]; do printf '%s %s\n' "$1" "$2"; shift 2; done
    } >"$DDC_SIMULATION_DIR/i2c-$bus"
    # ddcutil 1.4 reads the EDID over I2C, from the simulation; ddcutil 2
    # takes the kernel's copy where it trusts the driver (i915 here).
    DDC_SIMULATION_DIR=$DDC_SIMULATION_DIR "$DDC_SIMULATION_DIR/simulated_edid" "$bus" >"$dir/edid"
    if grep -q '^edid 0$' "$DDC_SIMULATION_DIR/i2c-$bus"; then
        printf 'disconnected\n' >"$dir/status"
    else
        printf 'connected\n' >"$dir/status"
    fi
    # The bus: a DisplayPort connector carries its own AUX channel adapter;
    # others are wired to an adapter of the card through their "ddc" link.
    local adapter
    case $connector in
        *-DP-* | *-eDP-*)
            adapter=$dir/i2c-$bus
            mkdir -p "$adapter" "$dir/drm_dp_aux$bus"
            printf 'DPDDC-%s\n' "${connector##*-}" >"$adapter/name"
            ln -s ../../$connector "$adapter/device"
            ln -s "../../../../../../../bus/i2c" "$adapter/subsystem"
            ln -s "../../../devices/pci0000:00/0000:00:02.0/drm/$card/$connector/i2c-$bus" "/sys/bus/i2c/devices/i2c-$bus"
            ;;
        *)
            adapter=/sys/devices/pci0000:00/0000:00:02.0/i2c-$bus
            mkdir -p "$adapter"
            printf 'i915 gmbus %s\n' "${connector##*-}" >"$adapter/name"
            ln -s ../../0000:00:02.0 "$adapter/device"
            ln -s ../../../../bus/i2c "$adapter/subsystem"
            ln -s "../../../i2c-$bus" "$dir/ddc"
            ln -s "../../../devices/pci0000:00/0000:00:02.0/i2c-$bus" "/sys/bus/i2c/devices/i2c-$bus"
            ;;
    esac
    printf 'DEVTYPE=i2c_adapter\n' >"$adapter/uevent"
    mkdir -p "$adapter/i2c-dev/i2c-$bus"
    printf 'MAJOR=89\nMINOR=%s\nDEVNAME=i2c-%s\n' "$bus" "$bus" >"$adapter/i2c-dev/i2c-$bus/uevent"
    printf '89:%s\n' "$bus" >"$adapter/i2c-dev/i2c-$bus/dev"
    cp "$adapter/name" "$adapter/i2c-dev/i2c-$bus/name"
    ln -s "../../../../../class/i2c-dev" "$adapter/i2c-dev/i2c-$bus/subsystem"
    ln -s "../../${adapter#/sys/}/i2c-dev/i2c-$bus" "/sys/class/i2c-dev/i2c-$bus"
    : >"/dev/i2c-$bus"
}

# The last line of a key wins; the EDID and /sys stay as they are.
ddc_simulation_change() {
    case $2 in
        ddc | brightness | max) printf '%s %s\n' "$2" "$3" >>"$DDC_SIMULATION_DIR/i2c-$1" ;;
        *) echo "ddc simulation: $2 cannot change while the monitor stays plugged in" >&2; return 1 ;;
    esac
}

ddc_simulation_panel() {
    local bus=$1 connector=$2 backlight=$3 brightness=$4 maximum=$5
    # ddcutil 2 takes an eDP display for a panel only when its EDID names
    # neither model nor serial number.
    ddc_simulation_monitor "$bus" "$connector" model "SIM PANEL" names 0 ddc 0
    local card=${connector%%-*}
    local device=/sys/devices/pci0000:00/0000:00:02.0/drm/$card/$connector/$backlight
    # As the kernel links it: the backlight's parent is the connector. Its
    # attributes behave as sysfs's (sandbox_backlight_device).
    sandbox_backlight_device "$device" "../../$connector" "$brightness\n" "$maximum\n" type 'raw\n'
    ln -s "../../devices/pci0000:00/0000:00:02.0/drm/$card/$connector/$backlight" "/sys/class/backlight/$backlight"
}

ddc_simulation_sleep_divisor() { printf '%s\n' "$1" >"$DDC_SIMULATION_DIR/sleep_divisor"; }
ddc_simulation_keep_ddcutil_cache() { : >"$DDC_SIMULATION_DIR/keep_ddcutil_cache"; }
ddc_simulation_fresh_ddcutil_cache() { rm -f "$DDC_SIMULATION_DIR/keep_ddcutil_cache"; }

ddc_simulation_laptop() {
    ddc_simulation_panel 2 card0-eDP-1 intel_backlight 48000 96000
    ddc_simulation_monitor 5 card0-DP-1 brightness 60 max 100
    ddc_simulation_monitor 6 card0-HDMI-A-1 brightness 35 max 100
    sandbox_hwmon hwmon0 acpitz temp1_input '99000\n'
    sandbox_hwmon hwmon3 coretemp temp1_input '52000\n' temp2_input '49000\n' temp3_input '51000\n'
}
