#!/usr/bin/env bash
# contrib/waybar with the real Waybar in a headless sway, on the simulated
# laptop: what the bar shows (read back from the labels it rendered, over
# the accessibility bus) for the sysstats feed, the panel and a monitor, and
# the new value after a scroll on a module and after a key of contrib/sway;
# a feed that ends shows; a monitor unplugged and plugged in again shows
# within seconds; the modules of one figure each; and nothing of ours is
# left once Waybar is stopped.
. "$(dirname "$0")/lib.sh"
. "$SOURCE_DIR/scripts/lib/status_bars.sh"
bars_enter_pid_namespace "$0" "$@"
bars_versions "${1:-}"
. "$SOURCE_DIR/scripts/lib/ddc_simulation.sh"

reason=$(bars_user_possible) || { echo "SKIP: $reason"; exit 77; }
bars_require_tools sway waybar grim wtype jq dbus-daemon setpriv
bars_require_monitors
/usr/bin/python3 -c 'import dbus' 2>/dev/null || { echo "SKIP: Debian's python3-dbus is not installed"; exit 77; }

bars_laptop "$DDC_SIMULATION_LIBRARY" 10
bars_prepare_user "$BIN_DIR"
bars_install waybar sway
# The feeds start again after 1 s instead of 10, for a short test.
sed -i 's/"restart-interval": 10/"restart-interval": 1/' "$BAR_HOME/.config/waybar/config.jsonc"
bars_session_bus
sway_start 1000x200 "include $BAR_HOME/.config/sway/brightness-keys"
as_bar_user waybar -l debug >"$WORK/waybar.log" 2>&1 &
labels() { waybar_labels; }
label_starting() { labels | grep "^$1" | head -n 1; }
shows() { labels | cut -f 1 | grep -Eqx "$1"; }
# The icons of format-icons, one of which stands before each display's level.
icon='(○|◔|◑|◕|●)'

# What cannot move while the test runs: the temperature of the simulated
# sensor, as sysstats reports it. The other figures (the disk's too, under
# other programs' writes) are checked for their shape.
temp=$(timeout 5 "$BIN_DIR/sysstats" 1s 2>/dev/null | head -n 1 | jq -r .cputemp)
float='[0-9]+\.[0-9]'
wait_for 10 eval 'label_starting "CPU " | grep -q .'
IFS=$'\t' read -r text tooltip _ <<<"$(label_starting "CPU ")"
expect "sysstats text: every figure (got: $text)" \
    grep -Eqx "CPU $float%  $temp°C  mem $float%  disk $float%" <<<"$text"
expect "sysstats tooltip: every figure with its name, memory in GiB (got: $tooltip)" \
    grep -Eqx "CPU busy: $float %\\\\nCPU temperature: $temp °C\\\\nMemory in use: $float GiB \\($float %\\)\\\\nSpace in use on /: $float %" <<<"$tooltip"
# A hot CPU: the class "critical" colours the module as style.css says (a
# pixel of that colour in the picture).
expect "a cool CPU: no critical colour" has_no_colour c01c28
sandbox_laptop_cpu_at 97000
expect "a hot CPU: the text shows 97°C" wait_for 5 eval 'label_starting "CPU " | grep -q "  97°C  "'
expect "a hot CPU: the temperature has the critical colour" wait_for 3 has_colour c01c28
expect "the panel module shows 50 %, after an icon of format-icons" wait_for 10 shows "$icon panel 50%"
expect "the monitor module shows 60 %" wait_for 10 shows "$icon DP-1 60%"

# A scroll on each module: where wlrctl drives a pointer, one notch of the
# wheel with the pointer on the module's label. Elsewhere (Debian 12 has no
# wlrctl) the headless sway has no pointer device to deliver one, and the
# module's own command runs as Waybar runs it (sh -c, as the bar's user).
# The bar shows the new value once the step is done, through the module's
# signal, and the display holds it.
event_command() { sed 's|^ *//.*||' "$SOURCE_DIR/contrib/waybar/config.jsonc" | jq -r ".\"custom/$1\".\"$2\""; }
send_event() {  # MODULE EVENT LABEL: Waybar's EVENT on the module that shows LABEL
    if ! bars_pointer_possible; then
        as_bar_user sh -c "$(event_command "$1" "$2")"
        return
    fi
    local at
    at=$(waybar_label_at "$3")
    [ -n "$at" ] || { echo "no label shows $3"; return 1; }
    pointer_to "${at% *}" "${at#* }" || return 1
    case $2 in
        on-scroll-up) pointer_scroll up ;;
        on-scroll-down) pointer_scroll down ;;
        on-click) pointer_click left ;;
        on-click-right) pointer_click right ;;
    esac
}
# The label that shows what matches PATTERN (its icon follows the level).
label_showing() { labels | cut -f 1 | grep -Ex "$1" | head -n 1; }
if bars_pointer_possible; then expect "wlrctl's pointer on sway's seat" pointer_plug; fi
send_event brightness-panel on-scroll-up "$(label_showing "$icon panel 50%")"
expect "scroll up on the panel: the bar shows 55 %" wait_for 5 shows "$icon panel 55%"
expect "scroll up on the panel: the panel holds 55 %" [ "$("$BIN_DIR/brightness" get eDP-1)" = 55 ]
send_event brightness-monitor on-scroll-down "$(label_showing "$icon DP-1 60%")"
expect "scroll down on the monitor: the bar shows 55 %" wait_for 10 shows "$icon DP-1 55%"
# A touchpad's swipe: many small scrolls (here ten of 2, 1.3 notches in
# all), which smooth-scrolling-threshold adds up to one step, not ten.
if bars_pointer_possible; then
    at=$(waybar_label_at "$(label_showing "$icon panel 55%")")
    pointer_to "${at% *}" "${at#* }"
    for small in 1 2 3 4 5 6 7 8 9 10; do as_bar_user wlrctl pointer scroll -2 0; done
    expect "a touchpad's swipe on the panel: one step, to 60 %" wait_for 5 shows "$icon panel 60%"
    sleep 1
    expect "a touchpad's swipe on the panel: no more steps" [ "$("$BIN_DIR/brightness" get eDP-1)" = 60 ]
    printf 52800 >/sys/class/backlight/intel_backlight/brightness
fi
# A display that does not answer: a question mark, greyed by its class.
expect "a -1 from brightness get: text ? and class unavailable" \
    [ "$(echo -1 | jq -c --arg connector HDMI-A-9 -f "$SOURCE_DIR/contrib/waybar/brightness.jq" | jq -c '[.text, .class]')" = '["?","unavailable"]' ]
# Read at start, then by the step, then once more after it: never on a timer.
sleep 2
expect "the monitor is read at start and after a step only" \
    [ "$(cat "$DDC_SIMULATION_DIR/calls")" = "$(printf 'detect\ngetvcp 10 --bus 5\ngetvcp 10 --bus 5\nsetvcp 10 55 --bus 5\ngetvcp 10 --bus 5')" ]
# The keys of contrib/sway signal the module when their step is done.
as_bar_user wtype -k XF86MonBrightnessUp
expect "a panel key: the bar shows 60 % at once, not at its next read" wait_for 2 shows "$icon panel 60%"
as_bar_user wtype -M shift -k XF86MonBrightnessDown -m shift
expect "a monitor key: the bar shows 50 %" wait_for 5 shows "$icon DP-1 50%"
send_event brightness-panel on-click "$(label_showing "$icon panel 60%")"
expect "a click on the panel: the bar shows 100 %" wait_for 5 shows "$icon panel 100%"
send_event brightness-monitor on-click-right "$(label_showing "$icon DP-1 50%")"
expect "a right click on the monitor: the bar shows 30 %" wait_for 10 shows "$icon DP-1 30%"
expect "a right click on the monitor: the monitor holds 30 %" [ "$("$BIN_DIR/brightness" get DP-1)" = 30 ]

# The feed ends (sysstats fails): the module says so at once, instead of
# keeping the last figures until Waybar starts it again. (Its tooltip says
# why; what the accessibility bus reports of a tooltip is the first one.)
bars_feed_fails
expect "a feed that ends: the module says so" wait_for 5 shows 'sysstats stopped'
bars_feed_restored
expect "...and Waybar starts it again after restart-interval" wait_for 10 eval 'label_starting "CPU " | grep -q .'

# DP-1 unplugged and plugged in again: the module follows, through its
# signal from connector-watch, whose own module shows nothing.
monitor_shows() { shows "$icon DP-1 $1"; }
bars_monitor_follows_plugs '\?' 30%

# Stopped as a reload or the end of a session stops it (SIGTERM), Waybar
# leaves none of the processes its modules started: it ignores SIGPIPE, and
# a jq that inherited that would never end.
pkill -x waybar
expect "Waybar stopped: nothing of ours is left" bars_nothing_left 8

# The modules of one figure each, in place of custom/sysstats: each shows
# its figure and takes the colour of its own level.
sandbox_laptop_cpu_at 52000
sed 's|^ *//.*||' "$BAR_HOME/.config/waybar/config.jsonc" |
    jq '."modules-left" = ["custom/cpu", "custom/temperature", "custom/memory", "custom/disk"] | ."modules-right" = []' \
        >"$BAR_HOME/.config/waybar/figures.json"
as_bar_user waybar -c "$BAR_HOME/.config/waybar/figures.json" -s "$BAR_HOME/.config/waybar/style.css" >"$WORK/figures.log" 2>&1 &
expect "a module per figure: CPU, temperature, memory and disk" wait_for 10 eval \
    '[ "$(labels | cut -f 1 | grep -Ec "^(CPU $float%|52°C|mem $float%|disk $float%)\$")" = 4 ]'
expect "a module per figure: no critical colour at 52 °C" has_no_colour c01c28
sandbox_laptop_cpu_at 97000
expect "a module per figure: the temperature module alone turns critical at 97 °C" wait_for 5 has_colour c01c28
expect "a module per figure: the others keep their text" eval 'labels | cut -f 1 | grep -Eq "^CPU $float%\$"'
# Waybar hands each module's command the pipes of the modules started
# before it (0.9.17 does), so the feeds end one after another, each about
# two intervals after the one started after it.
pkill -x waybar
expect "Waybar with four feeds stopped: nothing of ours is left" bars_nothing_left 24
finish
