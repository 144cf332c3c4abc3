#!/usr/bin/env bash
# contrib/i3/brightness-keys in the real i3 on an Xvfb screen, on the
# simulated laptop: keys sent with xdotool step the panel and a monitor
# through brightness-step, never below 1 %, and one key steps both; each
# press that ran a step signals i3blocks, and its percentage reaches the
# indicator command.
. "$(dirname "$0")/lib.sh"
. "$SOURCE_DIR/scripts/lib/status_bars.sh"
bars_enter_pid_namespace "$0" "$@"
bars_versions "${1:-}"
. "$SOURCE_DIR/scripts/lib/ddc_simulation.sh"

bars_require_tools i3 i3-msg Xvfb xdotool
bars_require_monitors

bars_laptop "$DDC_SIMULATION_LIBRARY" 10
BAR_HOME=$WORK/home
bars_install i3
export HOME=$BAR_HOME PATH="$BIN_DIR:$SOURCE_DIR/contrib:/usr/bin:/bin"
xvfb_start 800x600x24
# The indicator command of the file, as a user would set it: here one that
# keeps what it is given; i3blocks' signals are counted by a stand-in.
sed -i 's|^set $brightness_show .*|set $brightness_show cat >>'"$WORK"'/shown|' "$HOME/.config/i3/brightness-keys"
printf '#!/bin/bash\ntrap "echo 8 >>%s/signals" RTMIN+8\ntrap "echo 9 >>%s/signals" RTMIN+9\nwhile :; do sleep 0.1; done\n' "$WORK" "$WORK" >"$WORK/i3blocks"
chmod +x "$WORK/i3blocks"
"$WORK/i3blocks" &
printf 'font pango:DejaVu Sans 10\ninclude %s\n' "$HOME/.config/i3/brightness-keys" >"$WORK/i3.conf"
i3 -c "$WORK/i3.conf" >"$WORK/i3.log" 2>&1 &
wait_for 10 eval 'i3-msg -t get_version >/dev/null 2>&1' || { echo "FAIL: i3 did not start"; tail "$WORK/i3.log"; exit 1; }

panel() { brightness get eDP-1; }
# What the monitor holds, from the simulation's file: a second ddcutil on
# its bus while a step runs would disturb the step, as on a real monitor.
monitor() { sed -n 's/^brightness //p' "$DDC_SIMULATION_DIR/i2c-5"; }

expect "i3 reads the file without complaint" [ -z "$(grep -i 'error' "$WORK/i3.log")" ]
# Each key waits for the step before it to end (its level has reached the
# indicator): the display holds the new value before brightness-step has
# let go of its lock, and a press that comes in between joins that step
# (one more set, no answer of its own), as it should for a quick press.
: >"$WORK/shown"
key_after_steps() {  # STEPS_DONE KEY
    wait_for 10 eval "[ \"\$(wc -l <\"\$WORK/shown\")\" -ge $1 ]"
    xdotool key "$2"
}
key_after_steps 0 XF86MonBrightnessUp
expect "panel key up: 55 %" wait_for 3 eval '[ "$(panel)" = 55 ]'
key_after_steps 1 XF86MonBrightnessDown
expect "panel key down: 50 %" wait_for 3 eval '[ "$(panel)" = 50 ]'
key_after_steps 2 shift+XF86MonBrightnessDown
expect "Shift and the key: the monitor steps to 55 %" wait_for 5 eval '[ "$(monitor)" = 55 ]'
key_after_steps 3 shift+XF86MonBrightnessUp
expect "Shift and the key up: the monitor steps back to 60 %" wait_for 5 eval '[ "$(monitor)" = 60 ]'
key_after_steps 4 ctrl+XF86MonBrightnessDown
expect "Ctrl and the key: the panel steps to 45 %" wait_for 5 eval '[ "$(panel)" = 45 ]'
expect "Ctrl and the key: and the monitor to 55 %" wait_for 5 eval '[ "$(monitor)" = 55 ]'
# The Ctrl press steps both displays at once: their two signals come in
# either order.
signalled() { case $(tr '\n' ' ' <"$WORK/signals") in "8 8 9 9 8 9 " | "8 8 9 9 9 8 ") return 0 ;; esac; return 1; }
wait_for 10 signalled || true
expect "each press that ran a step signalled its block (got: $(tr '\n' ' ' <"$WORK/signals"))" signalled
expect "the indicator got each new level" [ "$(tr '\n' ' ' <"$WORK/shown")" = "55 50 55 60 45 " ]
# At the floor the key goes no lower: never to 0 (once its answer is in).
printf 960 >/sys/class/backlight/intel_backlight/brightness
key_after_steps 5 XF86MonBrightnessDown
expect "the panel key at 1 %: its answer is 1" wait_for 5 eval '[ "$(sed -n 6p "$WORK/shown")" = 1 ]'
expect "the panel key at 1 %: it stays at 1 %, not 0" [ "$(panel)" = 1 ]
expect "the keys left nothing of ours running" bars_nothing_left 3
finish
