#!/usr/bin/env bash
# contrib/i3blocks with the real i3blocks on the simulated laptop: the
# i3bar protocol it writes on standard output (what i3bar or swaybar would
# draw) for the sysstats feed, the panel and a monitor, and the new values
# after scroll and click events sent to its standard input.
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
export HOME=$BAR_HOME PATH="$BIN_DIR:$SOURCE_DIR/contrib:/usr/bin:/bin"
mkfifo "$WORK/clicks"
i3blocks -c "$HOME/.config/i3blocks/config" <"$WORK/clicks" >"$WORK/out" 2>"$WORK/err" &
exec 3>"$WORK/clicks"
printf '[\n' >&3

# The last status line i3blocks wrote, as one JSON array of blocks.
last_line() { sed -n '3,$p' "$WORK/out" | sed 's/^,//' | grep '^\[{' | tail -n 1; }
block() { last_line | jq -r --arg name "$1" '.[] | select(.name == $name) | .full_text'; }
shows() { [ "$(block "$1")" = "$2" ]; }
click() { printf '{"name":"%s","instance":"%s","button":%s,"x":0,"y":0}\n,' "$1" "$2" "$3" >&3; }

line=$(timeout 5 "$BIN_DIR/sysstats" 1s 2>/dev/null | head -n 1)
temp=$(jq -r .cputemp <<<"$line")
disk=$(jq -r .diskper <<<"$line")
float='[0-9]+\.[0-9]'

expect "the header asks for click events" wait_for 5 eval '[ "$(head -n 1 "$WORK/out")" = "{\"version\":1,\"click_events\":true}" ]'
expect "the panel block shows 50 %" wait_for 5 shows panel '☀ eDP-1 50%'
expect "the monitor block shows 60 %" wait_for 5 shows monitor '☀ DP-1 60%'
wait_for 5 eval 'block sysstats | grep -q .'
expect "the sysstats block: every figure (got: $(block sysstats))" \
    grep -Eqx "CPU $float%  $temp°C  mem $float%  disk $disk%" <<<"$(block sysstats)"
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
    [ "$(BLOCK_INSTANCE=HDMI-A-9 BLOCK_BUTTON= "$HOME/.config/i3blocks/brightness")" = '☀ HDMI-A-9 ?' ]

sandbox_laptop_cpu_at 97000
expect "a hot CPU: red and urgent" wait_for 5 eval \
    'last_line | jq -e ".[] | select(.name == \"sysstats\") | .color == \"#FF5555\" and .urgent == true" >/dev/null'
expect "nothing on standard error" [ ! -s "$WORK/err" ]
finish
