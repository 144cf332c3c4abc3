# Status bars on the simulated laptop, for the tests of contrib/ and the
# screenshot: the laptop itself, a desktop user to run the bars as (sway
# refuses to run as root), a headless sway for Waybar, and the bars' files
# installed in that user's home as their install comments say. Needs
# scripts/lib/sandbox.sh and scripts/lib/ddc_simulation.sh, inside the
# sandbox with fresh /tmp and /sys/class.
#
#   bars_user_possible                  whether another user can be taken here
#                                       (says why not on standard output)
#   bars_laptop LIBRARY DIVISOR         panel eDP-1 (50 %), monitors DP-1 (60 %)
#                                       and HDMI-A-1 through the real ddcutil, a
#                                       coretemp sensor; all writable by the user
#   bars_prepare_user BUILD_DIR         BAR_HOME and BAR_RUNTIME, owned by the user,
#                                       and BAR_PATH: the programs and contrib's
#                                       commands, copied where the user reads them
#   bars_install DIR...                 copies contrib/DIR/* into ~/.config/DIR
#   as_bar_user COMMAND...              runs COMMAND as the user, PATH=BAR_PATH
#   sway_start WIDTHxHEIGHT [CONFIG_LINE...]
#                                       a headless sway with one output, HEADLESS-1
#   sway_stop
#   wait_for SECONDS COMMAND...         polls COMMAND every 0.1 s until it succeeds
#   bars_nothing_left SECONDS           whether, within SECONDS of a bar's end, none
#                                       of our processes is left (lists those that are)
#   bars_feed_fails, bars_feed_restored a /proc/stat without its cpu line, on which
#                                       every sysstats ends (error: NoCpuLine), and back

# The user "nobody": no account needs to be made on the machine.
BAR_UID=65534
BAR_GID=65534

bars_user_possible() {
    if ! sandbox_real_root; then
        echo "needs root outside a user namespace, to run the bar as another user (sway refuses root)"
        return 1
    fi
}

# Skip the test (77, with the reason) unless every TOOL is installed, or
# unless the simulated monitors can run.
bars_require_tools() {  # TOOL...
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/setup installs it)"; exit 77; }
    done
}
bars_require_monitors() {
    ddc_simulation_possible >/dev/null 2>&1 || { echo "SKIP: $(ddc_simulation_possible 2>&1)"; exit 77; }
    : "${DDC_SIMULATION_LIBRARY:?DDC_SIMULATION_LIBRARY must name the built simulated_monitors.so}"
}

# Whether a pixel of the colour RRGGBB is in the picture of HEADLESS-1
# (grim's PPM: three header lines, then RGB).
has_colour() {
    as_bar_user grim -t ppm -o HEADLESS-1 - | /usr/bin/python3 -c '
import sys
pixels = sys.stdin.buffer.read().split(b"\n", 3)[3]
colour = bytes.fromhex(sys.argv[1])
sys.exit(not any(pixels[i:i + 3] == colour for i in range(0, len(pixels), 3)))' "$1"
}
has_no_colour() { ! has_colour "$1"; }

bars_laptop() {
    ddc_simulation_start "$1" || return 1
    ddc_simulation_sleep_divisor "$2"
    ddc_simulation_laptop
    # Shared memory for Wayland clients that take it from /dev/shm (grim).
    mkdir -p /dev/shm
    mount -t tmpfs -o mode=1777 bars-shm /dev/shm
    # The bar's user sets the panel and talks to the monitors.
    chmod 666 /sys/class/backlight/intel_backlight/brightness /dev/i2c-*
    touch "$DDC_SIMULATION_DIR/calls"
    chmod 777 "$DDC_SIMULATION_DIR"
    chmod 666 "$DDC_SIMULATION_DIR"/i2c-* "$DDC_SIMULATION_DIR/calls"
}

# The checkout may lie where the user cannot look (a clone under /root):
# what the user runs is copied into its home.
bars_prepare_user() {
    BAR_HOME=/tmp/bar-home
    BAR_RUNTIME=/tmp/bar-runtime
    mkdir -p "$BAR_HOME/.config" "$BAR_HOME/.cache" "$BAR_HOME/bin" "$BAR_RUNTIME"
    cp "$1/brightness" "$1/sysstats" "$SOURCE_DIR/contrib/brightness-step" "$SOURCE_DIR/contrib/i3bar/sysstats-i3bar" \
        "$SOURCE_DIR/scripts/lib/gtk_labels.py" "$BAR_HOME/bin/"
    BAR_PATH=$BAR_HOME/bin:/usr/bin:/bin
    chmod 700 "$BAR_RUNTIME"
    chown -R "$BAR_UID:$BAR_GID" "$BAR_HOME" "$BAR_RUNTIME"
}

bars_install() {
    local dir
    for dir in "$@"; do
        mkdir -p "$BAR_HOME/.config/$dir"
        cp "$SOURCE_DIR/contrib/$dir"/* "$BAR_HOME/.config/$dir/"
    done
    chown -R "$BAR_UID:$BAR_GID" "$BAR_HOME/.config"
}

as_bar_user() {
    setpriv --reuid="$BAR_UID" --regid="$BAR_GID" --clear-groups \
        env -i -C "$BAR_HOME" PATH="$BAR_PATH" HOME="$BAR_HOME" XDG_RUNTIME_DIR="$BAR_RUNTIME" \
        XDG_CONFIG_HOME="$BAR_HOME/.config" XDG_CACHE_HOME="$BAR_HOME/.cache" LANG=C.UTF-8 \
        ${WAYLAND_DISPLAY:+WAYLAND_DISPLAY="$WAYLAND_DISPLAY"} ${DISPLAY:+DISPLAY="$DISPLAY"} \
        ${DBUS_SESSION_BUS_ADDRESS:+DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS"} "$@"
}

# What Waybar shows, over AT-SPI: a line per label, its text, tooltip and
# position separated by tabs.
waybar_labels() { as_bar_user /usr/bin/python3 "$BAR_HOME/bin/gtk_labels.py" 2>/dev/null; }

wait_for() {
    local tenths=$(($1 * 10))
    shift
    while ! "$@"; do
        tenths=$((tenths - 1))
        [ "$tenths" -gt 0 ] || return 1
        sleep 0.1
    done
}

# In the test's own PID namespace only the bar can have started these: the
# programs, the contrib commands that run them, jq between them and the bar,
# and ddcutil. A feed whose reader has gone ends at its next write, about an
# interval later.
OUR_PROCESSES='sysstats|brightness|brightness-step|sysstats-i3bar|jq|ddcutil'
bars_nothing_left() {  # SECONDS
    local ours="ps -eo comm=,pid=,args= | grep -E '^($OUR_PROCESSES) '"
    wait_for "$1" eval "! $ours >/dev/null" && return 0
    eval "$ours" | sed 's/^/  left running: /'
    return 1
}

bars_feed_fails() {
    printf 'intr 0\n' >/tmp/stat-without-cpu
    mount --bind /tmp/stat-without-cpu /proc/stat
}
bars_feed_restored() { umount /proc/stat; }

sway_start() {
    local size=$1 line
    shift
    {
        printf 'output HEADLESS-1 mode %s\n' "$size"
        for line in "$@"; do printf '%s\n' "$line"; done
    } >"$BAR_HOME/sway.conf"
    chown "$BAR_UID:$BAR_GID" "$BAR_HOME/sway.conf"
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
        as_bar_user env WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
        sway -c "$BAR_HOME/sway.conf" >"$BAR_HOME/sway.log" 2>&1 &
    SWAY_PID=$!
    if ! wait_for 10 test -S "$BAR_RUNTIME/wayland-1"; then
        echo "sway did not start:"; tail -n 5 "$BAR_HOME/sway.log"
        return 1
    fi
    if grep -q 'Error(s) loading config' "$BAR_HOME/sway.log"; then
        echo "sway did not take its configuration:"; grep -A 3 'Error on line' "$BAR_HOME/sway.log"
        return 1
    fi
    export WAYLAND_DISPLAY=wayland-1
    SWAYSOCK=$(ls "$BAR_RUNTIME"/sway-ipc.*.sock)
}

swaymsg_as_bar_user() { as_bar_user swaymsg -s "$SWAYSOCK" "$@" >/dev/null; }

sway_stop() {
    [ -n "${SWAY_PID:-}" ] || return 0
    kill "$SWAY_PID" 2>/dev/null
    wait "$SWAY_PID" 2>/dev/null
    SWAY_PID=
}

# Re-executes SCRIPT in a PID namespace of its own (with its own /proc), so
# that every process a bar starts (and the bus daemons it activates) ends
# with the script.
bars_enter_pid_namespace() {
    [ -n "${BARS_PID_NAMESPACE:-}" ] && return 0
    export BARS_PID_NAMESPACE=1
    exec unshare --pid --fork --mount-proc bash "$@"
}

# A session bus for the user, on which GTK programs publish what they show.
bars_session_bus() {
    DBUS_SESSION_BUS_ADDRESS=$(as_bar_user dbus-daemon --session --fork --print-address) || return 1
    export DBUS_SESSION_BUS_ADDRESS
}
