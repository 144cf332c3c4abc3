#!/usr/bin/env bash
# contrib/sway/brightness-keys in the real sway (headless), on the simulated
# laptop: keys pressed on a virtual keyboard (wtype) step the panel and a
# monitor; a held panel key follows the repeats up to 100 %, a held monitor
# key makes one step (--no-repeat).
. "$(dirname "$0")/lib.sh"
. "$SOURCE_DIR/scripts/lib/status_bars.sh"
bars_enter_pid_namespace "$0" "$@"
bars_versions "${1:-}"
. "$SOURCE_DIR/scripts/lib/ddc_simulation.sh"

reason=$(bars_user_possible) || { echo "SKIP: $reason"; exit 77; }
bars_require_tools sway wtype setpriv
bars_require_monitors

bars_laptop "$DDC_SIMULATION_LIBRARY" 10
bars_prepare_user "$BIN_DIR"
bars_install sway
sway_start 800x600 "include $BAR_HOME/.config/sway/brightness-keys"
panel() { "$BIN_DIR/brightness" get eDP-1; }
# What the monitor holds, from the simulation's file: a second ddcutil on
# its bus while a step runs would disturb the step, as on a real monitor.
monitor() { sed -n 's/^brightness //p' "$DDC_SIMULATION_DIR/i2c-5" | tail -n 1; }
setvcp_count() { grep -c '^setvcp' "$DDC_SIMULATION_DIR/calls"; }

expect "sway reads the file without complaint" [ -z "$(grep -E 'ERROR.*config|Error on line' "$BAR_HOME/sway.log")" ]
as_bar_user wtype -k XF86MonBrightnessUp
expect "panel key up: 55 %" wait_for 3 eval '[ "$(panel)" = 55 ]'
as_bar_user wtype -k XF86MonBrightnessDown
expect "panel key down: 50 %" wait_for 3 eval '[ "$(panel)" = 50 ]'
as_bar_user wtype -M shift -k XF86MonBrightnessDown -m shift
expect "Shift and the key: the monitor steps to 55 %" wait_for 5 eval '[ "$(monitor)" = 55 ]'

# Held for two seconds: the panel key repeats (sway's default 25 a second
# after 600 ms) up to the ceiling; the monitor key steps once.
as_bar_user wtype -P XF86MonBrightnessUp -s 2000 -p XF86MonBrightnessUp
expect "a held panel key: 100 %" wait_for 3 eval '[ "$(panel)" = 100 ]'
before=$(setvcp_count)
as_bar_user wtype -M shift -P XF86MonBrightnessUp -s 2000 -p XF86MonBrightnessUp -m shift
sleep 1
expect "a held monitor key: one step, to 60 %" [ "$(monitor)" = 60 ]
expect "a held monitor key: one setvcp" [ "$(($(setvcp_count) - before))" = 1 ]
# At the floor the key goes no lower: never to 0.
printf 960 >/sys/class/backlight/intel_backlight/brightness
as_bar_user wtype -k XF86MonBrightnessDown
sleep 0.5
expect "the panel key at 1 %: it stays at 1 %, not 0" [ "$(panel)" = 1 ]
sway_stop
finish
