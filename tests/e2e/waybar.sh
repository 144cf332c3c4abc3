#!/usr/bin/env bash
# contrib/waybar with the real Waybar in a headless sway, on the simulated
# laptop: what the bar shows (read back from the labels it rendered, over
# the accessibility bus) for the sysstats feed, the panel and a monitor, and
# the new value after a scroll that sway delivers to the bar.
. "$(dirname "$0")/lib.sh"
. "$SOURCE_DIR/scripts/lib/status_bars.sh"
bars_enter_pid_namespace "$0" "$@"
. "$SOURCE_DIR/scripts/lib/ddc_simulation.sh"

reason=$(bars_user_possible) || { echo "SKIP: $reason"; exit 77; }
for tool in sway waybar grim jq dbus-daemon setpriv; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/setup installs it)"; exit 77; }
done
/usr/bin/python3 -c 'import dbus' 2>/dev/null || { echo "SKIP: Debian's python3-dbus is not installed"; exit 77; }
ddc_simulation_possible >/dev/null 2>&1 || { echo "SKIP: $(ddc_simulation_possible 2>&1)"; exit 77; }
: "${DDC_SIMULATION_LIBRARY:?DDC_SIMULATION_LIBRARY must name the built simulated_monitors.so}"

bars_laptop "$DDC_SIMULATION_LIBRARY" 10
bars_prepare_user
bars_install waybar
BAR_PATH="$BIN_DIR:$SOURCE_DIR/contrib:/usr/bin:/bin"
chmod 755 "$WORK"
bars_session_bus
sway_start 1000x200
as_bar_user waybar -l debug >"$WORK/waybar.log" 2>&1 &
labels() { as_bar_user /usr/bin/python3 "$SOURCE_DIR/scripts/lib/gtk_labels.py" 2>/dev/null; }
label_starting() { labels | grep "^$1" | head -n 1; }
shows() { labels | cut -f 1 | grep -qx "$1"; }

# What sysstats itself reports here: the temperature and the disk figure do
# not change while the test runs.
line=$(timeout 5 "$BIN_DIR/sysstats" 1s 2>/dev/null | head -n 1)
temp=$(jq -r .cputemp <<<"$line")
disk=$(jq -r .diskper <<<"$line")

float='[0-9]+\.[0-9]'
wait_for 10 eval 'label_starting "CPU " | grep -q .'
IFS=$'\t' read -r text tooltip _ <<<"$(label_starting "CPU ")"
expect "sysstats text: every figure (got: $text)" \
    grep -Eqx "CPU $float%  $temp°C  mem $float%  disk $disk%" <<<"$text"
expect "sysstats tooltip: every figure with its name (got: $tooltip)" \
    grep -Eqx "CPU busy: $float %\\\\nCPU temperature: $temp °C\\\\nMemory in use: $float million kB \\($float %\\)\\\\nSpace in use on /: $disk %" <<<"$tooltip"
expect "the panel module shows 50 %" wait_for 10 shows '☀ panel 50%'
expect "the monitor module shows 60 %" wait_for 10 shows '☀ DP-1 60%'

# A scroll on each module. The headless sway has no pointer device to
# deliver one, so the module's own scroll command runs as Waybar runs it
# (sh -c, as the bar's user); the bar shows the new value once the step is
# done, through the module's signal, and the display holds it.
event_command() { sed 's|^ *//.*||' "$SOURCE_DIR/contrib/waybar/config.jsonc" | jq -r ".\"custom/$1\".\"$2\""; }
as_bar_user sh -c "$(event_command brightness-panel on-scroll-up)"
expect "scroll up on the panel: the bar shows 55 %" wait_for 5 shows '☀ panel 55%'
expect "scroll up on the panel: the panel holds 55 %" [ "$("$BIN_DIR/brightness" get eDP-1)" = 55 ]
as_bar_user sh -c "$(event_command brightness-monitor on-scroll-down)"
expect "scroll down on the monitor: the bar shows 55 %" wait_for 10 shows '☀ DP-1 55%'
# Read at start, then by the step, then once more after it: never on a timer.
sleep 2
expect "the monitor is read at start and after a step only" \
    [ "$(cat "$DDC_SIMULATION_DIR/calls")" = "$(printf 'detect\ngetvcp 10 --display 1\ngetvcp 10 --display 1\nsetvcp 10 55 --display 1\ngetvcp 10 --display 1')" ]
finish
