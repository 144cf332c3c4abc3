# Status bars on the simulated laptop, for the tests of contrib/ and the
# screenshot: the laptop itself, a desktop user to run the bars as (sway
# refuses to run as root), a headless sway for Waybar, and the bars' files
# installed in that user's home as their install comments say. Needs
# scripts/lib/sandbox.sh and scripts/lib/ddc_simulation.sh, inside the
# sandbox with fresh /tmp and /sys/class.
#
#   bars_versions [VERSIONS]            the bars, sway and their tools from now on:
#                                       machine (this machine's, the default) or
#                                       a release of scripts/lib/bars_root.sh
#                                       (debian-unstable), whose root then stands
#                                       in for /usr and /etc; skips (77) where
#                                       that root is not there
#   bars_user_possible                  whether another user can be taken here
#                                       (says why not on standard output)
#   bars_laptop LIBRARY DIVISOR         panel eDP-1 (50 %), monitors DP-1 (60 %)
#                                       and HDMI-A-1 through the real ddcutil, a
#                                       coretemp sensor; all writable by the user
#   bars_prepare_user BUILD_DIR         BAR_HOME and BAR_RUNTIME, owned by the user,
#                                       and BAR_PATH: the programs and contrib's
#                                       commands, copied where the user reads them
#   bars_install DIR...                 copies contrib/DIR into ~/.config/DIR as the
#                                       files' comments say (cp -r, and sysstats.jq
#                                       and connector-watch beside the bars' files
#                                       that run them)
#   as_bar_user COMMAND...              runs COMMAND as the user, PATH=BAR_PATH
#   sway_start WIDTHxHEIGHT [CONFIG_LINE...]
#                                       a headless sway with one output, HEADLESS-1
#   sway_stop
#   bars_pointer_possible               whether wlrctl can drive a pointer in it
#                                       (Debian unstable has wlrctl, Debian 12 not)
#   pointer_plug                        a virtual pointer on sway's seat, kept
#                                       until sway_stop
#   pointer_to X Y                      the pointer to X Y of the output
#   pointer_scroll up|down              one notch of the wheel
#   pointer_click left|right|middle     one click of the button
#   wait_for SECONDS COMMAND...         polls COMMAND every 0.1 s until it succeeds
#   xvfb_start WIDTHxHEIGHTxDEPTH       an Xvfb screen, DISPLAY=:9, once it takes
#                                       clients (skips the test when it does not)
#   bars_nothing_left SECONDS           whether, within SECONDS of a bar's end, none
#                                       of our processes is left (lists those that are)
#   bars_feed_fails, bars_feed_restored a /proc/stat without its cpu line, on which
#                                       every sysstats ends (error: NoCpuLine), and back
#   bars_monitor_follows_plugs UNPLUGGED PLUGGED
#                                       the checks that the bar's monitor module
#                                       (monitor_shows TEXT, the test's own) shows
#                                       UNPLUGGED, then PLUGGED, within a few seconds
#                                       of DP-1's unplug and plug, and that nothing
#                                       runs ddcutil while nothing changes

. "$(dirname "${BASH_SOURCE[0]}")/bars_root.sh"

# The user "nobody": no account needs to be made on the machine.
BAR_UID=65534
BAR_GID=65534

# Another release's bars take the place of the machine's in this mount
# namespace: its root's /usr and /etc lie over the machine's, so that every
# program started from now on (the bars, sway, what they run, the tests'
# own tools) comes from there, while /proc, /sys, /dev, /tmp and the
# checkout stay as they are. Each of the two is an overlay whose writes go
# to this namespace's /tmp: the root stays as it was made. The simulated
# monitors keep this machine's ddcutil with this machine's libraries
# (bars_laptop), from its /usr, which stays in sight at $BARS_MACHINE/usr.
bars_versions_skip() {
    echo "SKIP: the root of $BARS_VERSIONS cannot be laid over this machine's here: $1"
    exit 77
}
bars_versions() {
    BARS_VERSIONS=${1:-machine} BARS_ROOT= BARS_MACHINE=
    [ "$BARS_VERSIONS" = machine ] && return 0
    bars_root_suite "$BARS_VERSIONS" >/dev/null || exit 2
    if [ -n "${E2E_SANITIZED:-}" ]; then
        echo "SKIP: the sanitized programs are linked to this machine's libraries (the sanitizers' runtime), which the root of $BARS_VERSIONS does not have; the release build runs these cases"
        exit 77
    fi
    if ! sandbox_real_root; then
        echo "SKIP: the bars of $BARS_VERSIONS need root outside a user namespace (their root is mounted over /usr and /etc)"
        exit 77
    fi
    BARS_ROOT=$(bars_root_find "$BARS_VERSIONS" 2>&1) || { echo "SKIP: $BARS_ROOT"; exit 77; }
    BARS_MACHINE=/tmp/bars-machine
    local dir layers=/tmp/bars-layers problem
    mkdir -p "$BARS_MACHINE/usr"
    problem=$(mount --bind -o ro /usr "$BARS_MACHINE/usr" 2>&1) || bars_versions_skip "$problem"
    for dir in usr etc; do
        mkdir -p "$layers/$dir" "$layers/$dir.work"
        problem=$(mount -t overlay -o "lowerdir=$BARS_ROOT/$dir,upperdir=$layers/$dir,workdir=$layers/$dir.work" \
            "bars-$dir" "/$dir" 2>&1) || bars_versions_skip "$problem"
    done
    # Where the simulation binds its ddcutil: the machine's, as on the machine.
    if [ -e "$BARS_MACHINE/usr/bin/ddcutil" ]; then
        touch /usr/bin/ddcutil
        problem=$(mount --bind "$BARS_MACHINE/usr/bin/ddcutil" /usr/bin/ddcutil 2>&1) || bars_versions_skip "$problem"
    fi
    echo "bars of $BARS_VERSIONS: $(paste -s -d , "$BARS_ROOT/versions" | sed 's/,/, /g')"
}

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
        command -v "$tool" >/dev/null && continue
        if [ -n "${BARS_ROOT:-}" ]; then
            echo "SKIP: $tool is not in the bars of $BARS_VERSIONS ($BARS_ROOT; scripts/lib/bars_root.sh names the packages)"
        else
            echo "SKIP: $tool is not installed (scripts/setup installs it)"
        fi
        exit 77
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

# The simulated laptop's CPU is idle whatever else this machine runs (two
# samples of the same counters: 0.0 %), so that a bar's colour for a busy
# CPU never comes from the other tests' load. A feed that fails mounts over
# this one and goes again with bars_feed_restored.
bars_quiet_cpu() {
    printf 'cpu  1000 0 1000 100000 0 0 0 0 0 0\ncpu0 1000 0 1000 100000 0 0 0 0 0 0\nintr 0\n' >/tmp/stat-quiet
    mount --bind /tmp/stat-quiet /proc/stat
}

bars_laptop() {
    ddc_simulation_start "$1" "${BARS_MACHINE:-}" || return 1
    bars_quiet_cpu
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
    mkdir -p "$BAR_HOME/.config"
    for dir in "$@"; do
        cp -r "$SOURCE_DIR/contrib/$dir" "$BAR_HOME/.config/$dir"
        case $dir in
            waybar | i3blocks | polybar) cp "$SOURCE_DIR/contrib/sysstats.jq" "$SOURCE_DIR/contrib/connector-watch" "$BAR_HOME/.config/$dir/" ;;
        esac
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
# The middle of the label that shows TEXT, "X Y" in Waybar's window, which
# lies at the top left of the output.
waybar_label_at() { waybar_labels | awk -F '\t' -v text="$1" '$1 == text { print $3; exit }'; }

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
# ddcutil, and the watch of a monitor's connector. A feed whose reader has gone ends at its next write, about an
# interval later.
OUR_PROCESSES='sysstats|brightness|brightness-step|sysstats-i3bar|connector-watch|jq|ddcutil'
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

# A quiet time: no ddcutil run in SECONDS (the simulation's record of its calls).
bars_no_ddcutil_for() {  # SECONDS
    local before
    before=$(wc -l <"$DDC_SIMULATION_DIR/calls")
    sleep "$1"
    [ "$(wc -l <"$DDC_SIMULATION_DIR/calls")" = "$before" ] && return 0
    tail -n +"$((before + 1))" "$DDC_SIMULATION_DIR/calls" | sed 's/^/  ddcutil ran: /'
    return 1
}
bars_getvcp_count() { grep -c '^getvcp' "$DDC_SIMULATION_DIR/calls"; }
# The monitor on DP-1 (bus 5) unplugged and plugged in again as a machine
# with the package's hotplug rule sees it: the kernel's side, then the
# rule's first removal of the detect cache. The module follows through
# connector-watch, which looks at the connector every 2 s: 6 s without a
# change are three looks, and no ddcutil.
bars_monitor_follows_plugs() {  # UNPLUGGED PLUGGED
    : >"$DDC_SIMULATION_DIR/calls"
    expect "nothing changes: no ddcutil in 6 s" bars_no_ddcutil_for 6
    local start=$(date +%s%N)
    ddc_simulation_unplug 5 card0-DP-1 && rm -f /tmp/ddcutil_detect_cache.txt
    expect "DP-1 unplugged: the module shows $1 within 8 s" wait_for 8 monitor_shows "$1"
    echo "note: unplugged: shown after $((($(date +%s%N) - start) / 1000000)) ms"
    expect "DP-1 unplugged, nothing changes: no ddcutil in 6 s" bars_no_ddcutil_for 6
    : >"$DDC_SIMULATION_DIR/calls"
    start=$(date +%s%N)
    ddc_simulation_replug 5 card0-DP-1 && rm -f /tmp/ddcutil_detect_cache.txt
    expect "DP-1 plugged in again: the module shows $2 within 8 s" wait_for 8 monitor_shows "$2"
    echo "note: plugged in: shown after $((($(date +%s%N) - start) / 1000000)) ms"
    # And once more about 12 s later, for a monitor that answers late.
    expect "DP-1 plugged in again: one more read within 20 s" wait_for 20 eval '[ "$(bars_getvcp_count)" = 2 ]'
    expect "DP-1 plugged in again, nothing changes: no ddcutil in 6 s" bars_no_ddcutil_for 6
}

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

# Real pointer events, through sway's virtual pointer protocol, as a mouse
# gives them. A wlrctl pointer lives only while that wlrctl runs, and when
# the seat's last pointer goes, sway takes the pointer from the seat, and
# with it every client's wl_pointer and the pointer's focus: the next
# wlrctl's events would reach no client (its pointer comes and goes before
# the client has asked for a new wl_pointer). So one wlrctl is held at its
# exit (strace delays its exit_group), a mouse that stays plugged in; each
# action is then one more wlrctl.
bars_pointer_possible() { command -v wlrctl >/dev/null && command -v strace >/dev/null; }
pointer_plug() {
    as_bar_user strace -o /dev/null -e trace=exit_group -e inject=exit_group:delay_enter=3600s \
        wlrctl pointer move 0 0 &
    POINTER_PID=$!
    wait_for 5 eval 'as_bar_user swaymsg -s "$SWAYSOCK" -t get_seats | jq -e ".[0].capabilities % 2 == 1" >/dev/null' ||
        { echo "sway's seat got no pointer from wlrctl"; return 1; }
}
# Relative motion, from the top left corner: sway keeps the pointer on the output.
pointer_to() { as_bar_user wlrctl pointer move -100000 -100000 && as_bar_user wlrctl pointer move "$1" "$2"; }
# One notch is 15 (degrees), as libinput reports a mouse wheel's; GTK makes
# it a smooth scroll of 1.5, past Waybar's smooth-scrolling-threshold of 1.
pointer_scroll() {
    case $1 in
        up) as_bar_user wlrctl pointer scroll -15 0 ;;
        down) as_bar_user wlrctl pointer scroll 15 0 ;;
        *) return 2 ;;
    esac
}
pointer_click() { as_bar_user wlrctl pointer click "$1"; }

sway_stop() {
    if [ -n "${POINTER_PID:-}" ]; then
        kill "$POINTER_PID" 2>/dev/null
        wait "$POINTER_PID" 2>/dev/null
        POINTER_PID=
    fi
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

# Only the socket in this namespace's /tmp, none in the machine's abstract
# namespace. The socket file appears at bind(), before Xvfb listens on it:
# a client that comes then is refused ("Cannot open display", seen under
# load). Xvfb writes its display number to -displayfd once it is ready.
xvfb_start() {
    Xvfb :9 -screen 0 "$1" -nolisten tcp -nolisten local -displayfd 3 3>"$WORK/xvfb.ready" >"$WORK/xvfb.log" 2>&1 &
    export DISPLAY=:9
    wait_for 10 grep -q 9 "$WORK/xvfb.ready" ||
        { echo "SKIP: Xvfb did not start: $(tail -n 3 "$WORK/xvfb.log")"; exit 77; }
}
