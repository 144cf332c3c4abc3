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
#                                      (model, serial, names, edid, eeprom,
#                                      ddc, brightness, max)
#   ddc_simulation_unlinked_monitor BUS CONNECTOR [KEY VALUE]...
#                                      a monitor on a connector of a driver
#                                      that links no bus to it (NVIDIA's own):
#                                      only the EDID tells which bus is its
#   ddc_simulation_smbus BUS [KEY VALUE]...
#                                      an SMBus controller's bus (no display
#                                      adapter) with a device answering DDC/CI
#                                      at 0x37 (and an EDID at 0x50 unless
#                                      eeprom 0)
#   ddc_simulation_change BUS KEY VALUE
#                                      a monitor that stays plugged in changes:
#                                      answers DDC/CI now or no longer (ddc),
#                                      another brightness or maximum
#   ddc_simulation_unplug BUS CONNECTOR
#                                      the monitor on BUS is unplugged from
#                                      CONNECTOR (card0-DP-1, ...): it answers
#                                      nothing (no EDID, no DDC/CI), and the
#                                      kernel's status of the connector says
#                                      "disconnected", its "edid" is empty; the
#                                      bus stays, as the card's adapter or the
#                                      connector's AUX channel does
#   ddc_simulation_replug BUS CONNECTOR
#                                      and plugged in again: it answers, its
#                                      EDID is back, the status "connected"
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
    mkdir -p /sys/module/i2c_dev /sys/bus/i2c/devices /sys/bus/pci/devices /sys/class/drm /sys/class/i2c-dev \
        /sys/class/backlight
    ddc_simulation_pci_device 0000:00:02.0 0x030000 0x8086 0x9a49 i915
}

# A PCI device with its class and its driver: /sys/devices/pci0000:00/ADDRESS.
ddc_simulation_pci_device() {
    local address=$1 class=$2 vendor=$3 device=$4 driver=$5
    local dir=/sys/devices/pci0000:00/$address
    mkdir -p "$dir" "/sys/bus/pci/drivers/$driver" "/sys/module/$driver"
    [ -e "/sys/bus/pci/drivers/$driver/module" ] || ln -s "../../../../module/$driver" "/sys/bus/pci/drivers/$driver/module"
    printf 'DRIVER=%s\nPCI_CLASS=%X\n' "$driver" "$class" >"$dir/uevent"
    printf '%s\n' "$class" >"$dir/class"
    printf '%s\n' "$vendor" >"$dir/vendor"
    printf '%s\n' "$device" >"$dir/device"
    ln -s "../../../bus/pci/drivers/$driver" "$dir/driver"
    ln -s ../../../bus/pci "$dir/subsystem"
    ln -s "../../../devices/pci0000:00/$address" "/sys/bus/pci/devices/$address"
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

# The card's directory, made on first use: /sys/class/drm/cardN, on the GPU
# at PCI address GPU (default the one ddc_simulation_sysfs makes).
ddc_simulation_card() {
    local card=$1 gpu=${2:-0000:00:02.0}
    local dir=/sys/devices/pci0000:00/$gpu/drm/$card
    if [ ! -d "$dir" ]; then
        if [ -e "/sys/class/drm/$card" ]; then
            echo "ddc simulation: $card is on another GPU already" >&2
            return 1
        fi
        mkdir -p "$dir"
        printf 'MAJOR=226\nMINOR=%s\nDEVNAME=dri/%s\nDEVTYPE=drm_minor\n' "${card#card}" "$card" >"$dir/uevent"
        ln -s ../../../../../class/drm "$dir/subsystem"
        ln -s "../../../$gpu" "$dir/device"
        ln -s "../../devices/pci0000:00/$gpu/drm/$card" "/sys/class/drm/$card"
    fi
    echo "$dir"
}

# A connector of CARD on the GPU at GPU, with the monitor's file and the
# kernel's copy of its EDID; prints the connector's directory.
ddc_simulation_connector() {
    local bus=$1 connector=$2 gpu=$3
    shift 3
    local card=${connector%%-*} card_dir
    card_dir=$(ddc_simulation_card "$card" "$gpu") || return 1
    local dir=$card_dir/$connector
    mkdir -p "$dir"
    printf 'DEVTYPE=drm_connector\n' >"$dir/uevent"
    ln -s ../../../../../../class/drm "$dir/subsystem"
    ln -s "../../devices/pci0000:00/$gpu/drm/$card/$connector" "/sys/class/drm/$connector"
    printf 'enabled\n' >"$dir/enabled"
    printf 'On\n' >"$dir/dpms"
    ddc_simulation_device_file "$bus" "model SIM ${connector#*-}" "$@"
    # ddcutil 1.4 reads the EDID over I2C, from the simulation; ddcutil 2
    # takes the kernel's copy where it trusts the driver (i915 here).
    DDC_SIMULATION_DIR=$DDC_SIMULATION_DIR "$DDC_SIMULATION_DIR/simulated_edid" "$bus" >"$dir/edid"
    if grep -q '^edid 0$' "$DDC_SIMULATION_DIR/i2c-$bus"; then
        printf 'disconnected\n' >"$dir/status"
    else
        printf 'connected\n' >"$dir/status"
    fi
    echo "$dir"
}

# The file of the device on bus BUS: defaults first, its model as given,
# then the caller's keys.
ddc_simulation_device_file() {
    local bus=$1 model=$2
    shift 2
    {
        printf '%s\nserial %s\nedid 1\nddc 1\nbrightness 50\nmax 100\n' "$model" "$bus"
        while [ $# -ge 2 ]; do printf '%s %s\n' "$1" "$2"; shift 2; done
    } >"$DDC_SIMULATION_DIR/i2c-$bus"
}

ddc_simulation_monitor() {
    local bus=$1 connector=$2 dir
    dir=$(ddc_simulation_connector "$bus" "$connector" 0000:00:02.0 "${@:3}") || return 1
    local card=${connector%%-*}
    # The bus: a DisplayPort connector carries its own AUX channel adapter;
    # others are wired to an adapter of the card through their "ddc" link.
    case $connector in
        *-DP-* | *-eDP-*)
            mkdir -p "$dir/drm_dp_aux$bus"
            ddc_simulation_adapter "$dir" "$bus" "DPDDC-${connector##*-}" ../../$connector
            ;;
        *)
            ddc_simulation_adapter /sys/devices/pci0000:00/0000:00:02.0 "$bus" "i915 gmbus ${connector##*-}" \
                ../../0000:00:02.0
            ln -s "../../../i2c-$bus" "$dir/ddc"
            ;;
    esac
}

# A monitor on a connector of a driver that links no bus to its connectors,
# as NVIDIA's own: the connector (on the NVIDIA card's GPU, 0000:01:00.0)
# has no AUX child and no "ddc" link, its EDID is only in its "edid" file,
# and the monitor answers on an adapter of that GPU (PCI class 0x03, a
# display adapter). Only the EDID ties the two together. Measured here:
# ddcutil 1.4.1, 2.2.0 and 2.2.7 all still list the monitor's DRM connector
# line, matching the EDID read over the bus with the connector's "edid" (an
# empty "edid" file and none of them does); 0.9.9 lists no connector line
# for any monitor.
ddc_simulation_unlinked_monitor() {
    local bus=$1 connector=$2 gpu=0000:01:00.0
    [ -d "/sys/devices/pci0000:00/$gpu" ] || ddc_simulation_pci_device "$gpu" 0x030000 0x10de 0x2484 nvidia
    ddc_simulation_connector "$bus" "$connector" "$gpu" "${@:3}" >/dev/null || return 1
    ddc_simulation_adapter "/sys/devices/pci0000:00/$gpu" "$bus" "NVIDIA i2c adapter $bus at 1:00.0" "../../$gpu"
}

# A bus that is no display's: an SMBus controller's (PCI class 0x0c05, as
# a PC's chipset has one), "SMBus I801 adapter at efa0", with its i2c-dev
# node, and on it a device that answers DDC/CI at 0x37. ddcutil detect never
# lists such a bus. The device also answers an EDID at 0x50, as a monitor
# would (key eeprom 0: it does not): ddcutil 1.4.1 writes to it given its
# bus, and without an EDID there refuses ("No monitor detected on bus");
# ddcutil 2.2 refuses the bus either way. Its value is in the bus's file,
# as a monitor's is, so a test sees whether a write reached it. Keys as for
# a monitor.
ddc_simulation_smbus() {
    local bus=$1 controller=0000:00:1f.4
    [ -d "/sys/devices/pci0000:00/$controller" ] || ddc_simulation_pci_device "$controller" 0x0c0500 0x8086 0xa0a3 i801_smbus
    ddc_simulation_device_file "$bus" "model SMBUS DEVICE" "${@:2}"
    ddc_simulation_adapter "/sys/devices/pci0000:00/$controller" "$bus" "SMBus I801 adapter at efa0" "../../$controller"
}

# The I2C adapter i2c-BUS under PARENT (its "device" link: DEVICE), named
# NAME, with its i2c-dev device and its node /dev/i2c-BUS.
ddc_simulation_adapter() {
    local parent=$1 bus=$2 name=$3 device=$4
    local adapter=$parent/i2c-$bus
    mkdir -p "$adapter"
    printf '%s\n' "$name" >"$adapter/name"
    ln -s "$device" "$adapter/device"
    ln -s "$(ddc_simulation_up_to_sys "$adapter")bus/i2c" "$adapter/subsystem"
    ln -s "../../../${adapter#/sys/}" "/sys/bus/i2c/devices/i2c-$bus"
    printf 'DEVTYPE=i2c_adapter\n' >"$adapter/uevent"
    mkdir -p "$adapter/i2c-dev/i2c-$bus"
    printf 'MAJOR=89\nMINOR=%s\nDEVNAME=i2c-%s\n' "$bus" "$bus" >"$adapter/i2c-dev/i2c-$bus/uevent"
    printf '89:%s\n' "$bus" >"$adapter/i2c-dev/i2c-$bus/dev"
    cp "$adapter/name" "$adapter/i2c-dev/i2c-$bus/name"
    ln -s "$(ddc_simulation_up_to_sys "$adapter/i2c-dev/i2c-$bus")class/i2c-dev" "$adapter/i2c-dev/i2c-$bus/subsystem"
    ln -s "../../${adapter#/sys/}/i2c-dev/i2c-$bus" "/sys/class/i2c-dev/i2c-$bus"
    : >"/dev/i2c-$bus"
}

# The relative way from the directory DIR (under /sys) up to /sys: "../../".
ddc_simulation_up_to_sys() {
    local rest=${1#/sys/} up=
    while [ -n "$rest" ]; do
        up=../$up
        case $rest in */*) rest=${rest#*/} ;; *) rest= ;; esac
    done
    printf '%s' "$up"
}

# The last line of a key wins; the EDID and /sys stay as they are.
ddc_simulation_change() {
    case $2 in
        ddc | brightness | max) printf '%s %s\n' "$2" "$3" >>"$DDC_SIMULATION_DIR/i2c-$1" ;;
        *) echo "ddc simulation: $2 cannot change while the monitor stays plugged in (ddc_simulation_unplug)" >&2; return 1 ;;
    esac
}

# As the kernel sees it: the monitor goes first, then the connector's
# status follows (at its hotplug interrupt); plugged in, the kernel reads
# the EDID, then says "connected".
ddc_simulation_unplug() {
    local dir=/sys/class/drm/$2
    [ -f "$dir/status" ] || { echo "ddc simulation: no connector $2" >&2; return 1; }
    printf 'edid 0\n' >>"$DDC_SIMULATION_DIR/i2c-$1"
    : >"$dir/edid"
    printf 'disconnected\n' >"$dir/status"
}
ddc_simulation_replug() {
    local dir=/sys/class/drm/$2
    [ -f "$dir/status" ] || { echo "ddc simulation: no connector $2" >&2; return 1; }
    printf 'edid 1\n' >>"$DDC_SIMULATION_DIR/i2c-$1"
    DDC_SIMULATION_DIR=$DDC_SIMULATION_DIR "$DDC_SIMULATION_DIR/simulated_edid" "$1" >"$dir/edid"
    printf 'connected\n' >"$dir/status"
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
