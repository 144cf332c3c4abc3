#!/usr/bin/env bash
# contrib/i3blocks with the real i3blocks on the simulated laptop: the
# i3bar protocol it writes on standard output (what i3bar or swaybar would
# draw) for the sysstats feed, the panel and a monitor, and the new values
# after scroll and click events sent to its standard input, three quick
# notches on a monitor that add up; a hot figure coloured alone, a feed
# that ends shows and starts again, a monitor unplugged and plugged in again
# shows within seconds, and nothing of ours is left once the bar
# has stopped i3blocks as bars do, with its process group.
. "$(dirname "$0")/lib.sh"
. "$SOURCE_DIR/scripts/lib/status_bars.sh"
bars_enter_pid_namespace "$0" "$@"
bars_versions "${1:-}"
. "$SOURCE_DIR/scripts/lib/ddc_simulation.sh"

bars_require_tools i3blocks jq
bars_require_monitors

bars_laptop "$DDC_SIMULATION_LIBRARY" 10
BAR_HOME=$WORK/home
bars_install i3blocks
# The feed starts again after 1 s instead of 10, for a short test.
sed -i '/^command=while sysstats/s/sleep 10/sleep 1/' "$BAR_HOME/.config/i3blocks/config"
export HOME=$BAR_HOME PATH="$BIN_DIR:$SOURCE_DIR/contrib:/usr/bin:/bin"
mkfifo "$WORK/clicks"
# In a process group of its own, as swaybar and i3bar start it.
setsid i3blocks -c "$HOME/.config/i3blocks/config" <"$WORK/clicks" >"$WORK/out" 2>"$WORK/err" &
exec 3>"$WORK/clicks"
printf '[\n' >&3

# The last status line i3blocks wrote, as one JSON array of blocks.
last_line() { sed -n '3,$p' "$WORK/out" | sed 's/^,//' | grep '^\[{' | tail -n 1; }
block() { last_line | jq -r --arg name "$1" '.[] | select(.name == $name) | .full_text'; }
shows() { [ "$(block "$1")" = "$2" ]; }
click() { printf '{"name":"%s","instance":"%s","button":%s,"x":0,"y":0}\n,' "$1" "$2" "$3" >&3; }

# What cannot move: the simulated sensor's temperature. The other figures
# (the disk's too, under other programs' writes) are checked for their shape.
temp=$(timeout 5 "$BIN_DIR/sysstats" 1s 2>/dev/null | head -n 1 | jq -r .cputemp)
float='[0-9]+\.[0-9]'
# A figure of the build machine's own (CPU, memory, disk), which may be in
# the colours of any level.
any_level() { echo "(<span foreground='#[0-9A-F]{6}'>)?$1(</span>)?"; }

expect "the header asks for click events" wait_for 5 eval '[ "$(head -n 1 "$WORK/out")" = "{\"version\":1,\"click_events\":true}" ]'
expect "the panel block shows 50 %" wait_for 5 shows panel '☀ eDP-1 50%'
expect "the monitor block shows 60 %" wait_for 5 shows monitor '☀ DP-1 60%'
wait_for 5 eval 'block sysstats | grep -q .'
expect "the sysstats block: every figure (got: $(block sysstats))" \
    grep -Eqx "$(any_level "CPU $float%")  $temp°C  $(any_level "mem $float%")  $(any_level "disk $float%")" <<<"$(block sysstats)"
expect "the sysstats block is Pango markup" eval '[ "$(last_line | jq -r ".[] | select(.name == \"sysstats\") | .markup")" = pango ]'
expect "every status line is a JSON array of blocks" sh -c "sed -n '3,\$p' '$WORK/out' | sed 's/^,//' | jq -e 'type == \"array\"' >/dev/null"

click panel eDP-1 4
expect "scroll up on the panel: 55 %" wait_for 5 shows panel '☀ eDP-1 55%'
expect "scroll up on the panel: the panel holds 55 %" [ "$(brightness get eDP-1)" = 55 ]
click monitor DP-1 5
expect "scroll down on the monitor: 55 %" wait_for 5 shows monitor '☀ DP-1 55%'
click monitor DP-1 3
expect "right click on the monitor: 30 %" wait_for 5 shows monitor '☀ DP-1 30%'
expect "the monitor holds 30 %" [ "$(brightness get DP-1)" = 30 ]

expect "a display that does not answer: a question mark" \
    [ "$(BLOCK_INSTANCE=HDMI-A-9 BLOCK_BUTTON= "$HOME/.config/i3blocks/brightness" 9)" = '☀ HDMI-A-9 ?' ]
# Three quick notches on the monitor, with ddcutil's real waits (about a
# second a step): i3blocks drops a click that comes while the block runs,
# so the step runs apart from it, and the notches add up in it: one get,
# the step's set, one more set for the two others, and one read once all is
# applied (the step's signal), none beside the step.
ddc_simulation_sleep_divisor 1
: >"$DDC_SIMULATION_DIR/calls"
# Each notch once the block has shown the last one's answer (a new status
# line), as notches a few tens of milliseconds apart reach it.
lines() { wc -l <"$WORK/out"; }
for notch in 1 2 3; do
    before=$(lines)
    click monitor DP-1 4
    wait_for 5 eval '[ "$(lines)" -gt "$before" ]'
done
expect "three quick notches on the monitor: 45 %" wait_for 10 shows monitor '☀ DP-1 45%'
ddc_simulation_sleep_divisor 10
expect "three quick notches: two sets, and no read beside the step (calls: $(tr '\n' ',' <"$DDC_SIMULATION_DIR/calls"))" \
    [ "$(cat "$DDC_SIMULATION_DIR/calls")" = "$(printf 'getvcp 10 --bus 5\nsetvcp 10 35 --bus 5\nsetvcp 10 45 --bus 5\ngetvcp 10 --bus 5')" ]
click monitor DP-1 3
expect "right click on the monitor: 30 % again" wait_for 5 shows monitor '☀ DP-1 30%'

sandbox_laptop_cpu_at 97000
expect "a hot CPU: the temperature alone in red" wait_for 5 eval \
    'block sysstats | grep -Eqx "$(any_level "CPU $float%")  <span foreground='\''#FF5555'\''>97°C</span>  $(any_level "mem $float%")  $(any_level "disk $float%")"'
expect "a hot CPU: not the whole block" \
    [ "$(last_line | jq -c '.[] | select(.name == "sysstats") | [.color, .urgent]')" = '[null,null]' ]
expect "nothing on standard error" [ ! -s "$WORK/err" ]

# The feed ends (sysstats fails): the block says so and why, in red, and
# starts the feed again.
bars_feed_fails
expect "a feed that ends: the block says so and why, in red" wait_for 5 eval \
    '[ "$(last_line | jq -c ".[] | select(.name == \"sysstats\") | [.full_text, .color]")" = "[\"sysstats stopped (error: NoCpuLine)\",\"#FF5555\"]" ]'
bars_feed_restored
expect "...and starts it again" wait_for 30 eval 'block sysstats | grep -q "^CPU "'

# DP-1 unplugged and plugged in again: the block follows, through its
# signal from connector-watch, whose own block shows nothing.
expect "the block of connector-watch shows nothing" [ -z "$(block monitor-plug)" ]
monitor_shows() { shows monitor "$1"; }
bars_monitor_follows_plugs '☀ DP-1 ?' '☀ DP-1 30%'

# The bar ends: it stops i3blocks' process group (SIGTERM), as swaybar and
# i3bar do on a reload or at the end of a session.
kill -TERM -- "-$(pgrep -x i3blocks)"
expect "i3blocks stopped: nothing of ours is left" bars_nothing_left 5
finish
