#!/usr/bin/env bash
# contrib/sway/brightness-keys in the real sway (headless), on the simulated
# laptop, installed as its comment says on the distribution's own default
# config (the second argument: a sway config file; by default the
# /etc/sway/config of the versions named by the first, machine or
# debian-unstable, whose root stands in for /etc):
# keys pressed on a virtual keyboard (wtype) step the panel and a monitor, a
# held panel key follows the repeats up to 100 %, a held monitor key makes
# one step (--no-repeat), one key steps both; the keys replace the default
# config's own brightness bindings (sway 1.9 and later bind them --locked)
# and work on the lock screen (swaylock); the new level reaches wob when wob
# runs, and nothing waits for it when it does not.
. "$(dirname "$0")/lib.sh"
. "$SOURCE_DIR/scripts/lib/status_bars.sh"
bars_enter_pid_namespace "$0" "$@"
bars_versions "${1:-}"
. "$SOURCE_DIR/scripts/lib/ddc_simulation.sh"
STOCK_CONFIG=${2:-/etc/sway/config}

reason=$(bars_user_possible) || { echo "SKIP: $reason"; exit 77; }
bars_require_tools sway wtype setpriv swaylock wob grim
bars_require_monitors
[ -r "$STOCK_CONFIG" ] || { echo "SKIP: no sway config at $STOCK_CONFIG"; exit 77; }

bars_laptop "$DDC_SIMULATION_LIBRARY" 10
bars_prepare_user "$BIN_DIR"
panel() { "$BIN_DIR/brightness" get eDP-1; }
# What the monitor holds, from the simulation's file: a second ddcutil on
# its bus while a step runs would disturb the step, as on a real monitor.
monitor() { sed -n 's/^brightness //p' "$DDC_SIMULATION_DIR/i2c-5" | tail -n 1; }
setvcp_count() { grep -c '^setvcp' "$DDC_SIMULATION_DIR/calls"; }
set_panel() { printf '%s' $(($1 * 960)) >/sys/class/backlight/intel_backlight/brightness; }

# The installation "for you alone" of the file's comment, on a copy of the
# stock config with LINES added to it (before the include, which must come
# last), then sway with that config.
start_sway_with_stock_config() {  # LINE...
    local sway=$BAR_HOME/.config/sway
    mkdir -p "$sway/config.d"
    cp "$SOURCE_DIR/contrib/sway/brightness-keys" "$sway/config.d/"
    { cat "$STOCK_CONFIG"; printf '%s\n' "$@"; echo 'include ~/.config/sway/config.d/*'; } >"$sway/config"
    chown -R "$BAR_UID:$BAR_GID" "$BAR_HOME/.config"
    rm -f "$BAR_RUNTIME"/sway-ipc.*.sock
    sway_start 800x600 "include $sway/config"
}
stop_sway() {
    swaymsg_as_bar_user exit
    wait_for 5 eval '! pgrep -x sway >/dev/null'
}
lock_screen() {
    as_bar_user swaylock -c 102030 >"$WORK/swaylock.log" 2>&1 &
    # Locked: swaylock's colour covers the output, the stock bar is gone.
    wait_for 5 has_colour 102030 && wait_for 5 has_no_colour 323232
}
# How many pixels of wob's white bar and border the output shows.
white_pixels() {
    as_bar_user grim -t ppm -o HEADLESS-1 - | /usr/bin/python3 -c '
import sys
pixels = sys.stdin.buffer.read().split(b"\n", 3)[3]
print(sum(1 for i in range(0, len(pixels), 3) if pixels[i:i + 3] == b"\xff\xff\xff"))'
}

start_sway_with_stock_config
expect "sway reads the stock config and the file without complaint" \
    [ -z "$(grep -E 'ERROR.*config|Error on line' "$BAR_HOME/sway.log")" ]
as_bar_user wtype -k XF86MonBrightnessUp
expect "panel key up: 55 %" wait_for 3 eval '[ "$(panel)" = 55 ]'
as_bar_user wtype -k XF86MonBrightnessDown
expect "panel key down: 50 %" wait_for 3 eval '[ "$(panel)" = 50 ]'
as_bar_user wtype -M shift -k XF86MonBrightnessDown -m shift
expect "Shift and the key: the monitor steps to 55 %" wait_for 5 eval '[ "$(monitor)" = 55 ]'
as_bar_user wtype -M ctrl -k XF86MonBrightnessUp -m ctrl
expect "Ctrl and the key: the panel steps to 55 %" wait_for 5 eval '[ "$(panel)" = 55 ]'
expect "Ctrl and the key: and the monitor to 60 %" wait_for 5 eval '[ "$(monitor)" = 60 ]'
set_panel 50
sleep 0.5
# Held for two seconds: the panel key repeats (sway's default 25 a second
# after 600 ms) up to the ceiling; the monitor key steps once.
as_bar_user wtype -P XF86MonBrightnessUp -s 2000 -p XF86MonBrightnessUp
expect "a held panel key: 100 %" wait_for 3 eval '[ "$(panel)" = 100 ]'
before=$(setvcp_count)
as_bar_user wtype -M shift -P XF86MonBrightnessDown -s 2000 -p XF86MonBrightnessDown -m shift
sleep 1
expect "a held monitor key: one step, to 55 %" [ "$(monitor)" = 55 ]
expect "a held monitor key: one setvcp" [ "$(($(setvcp_count) - before))" = 1 ]
# At the floor the key goes no lower: never to 0.
set_panel 1
as_bar_user wtype -k XF86MonBrightnessDown
sleep 0.5
expect "the panel key at 1 %: it stays at 1 %, not 0" [ "$(panel)" = 1 ]

# The indicator: without wob the level goes nowhere, and nothing is made or
# waits; a FIFO without a reader does not hold the key up either.
expect "no wob: no file made in its place" [ ! -e "$BAR_RUNTIME/wob.sock" ]
as_bar_user mkfifo "$BAR_RUNTIME/wob.sock"
as_bar_user wtype -k XF86MonBrightnessUp
expect "a FIFO without wob: the key steps" wait_for 3 eval '[ "$(panel)" = 6 ]'
expect "a FIFO without wob: nothing is left waiting to write to it" bars_nothing_left 3
expect "...nor dd" wait_for 3 eval '! pgrep -x dd >/dev/null'
# wob started by the file's own (commented) line: a key shows its bar.
wob_line=$(sed -n 's/^#\(exec .*wob\)$/\1/p' "$SOURCE_DIR/contrib/sway/brightness-keys")
swaymsg_as_bar_user "$wob_line"
wait_for 5 eval 'pgrep -x wob >/dev/null'
sleep 0.5
before=$(white_pixels)
set_panel 50
as_bar_user wtype -k XF86MonBrightnessUp
expect "wob shows the level of a key (white pixels: $before before)" \
    wait_for 2 eval '[ "$(white_pixels)" -gt $((before + 3000)) ]'

# On the lock screen the keys work as the default's did.
set_panel 50
lock_screen || echo "note: the screen did not look locked: $(tail -n 3 "$WORK/swaylock.log")"
expect "the lock screen is up" has_colour 102030
as_bar_user wtype -k XF86MonBrightnessUp
expect "locked: the panel key steps to 55 %" wait_for 3 eval '[ "$(panel)" = 55 ]'
expect "no brightnessctl binding ran" [ -z "$(grep brightnessctl "$BAR_HOME/sway.log")" ]
stop_sway

# sway 1.9 and later bind the keys themselves, --locked, to brightnessctl
# (not installed here): where the stock config does not, its two lines are
# added to it, as those versions have them. The file's bindings take their
# place, locked or not, and without sway's warning (swaynag) about it.
if ! grep -q 'XF86MonBrightness' "$STOCK_CONFIG"; then
    start_sway_with_stock_config \
        'bindsym --locked XF86MonBrightnessDown exec brightnessctl set 5%-' \
        'bindsym --locked XF86MonBrightnessUp exec brightnessctl set 5%+'
else
    start_sway_with_stock_config
fi
expect "the stock config binds the keys itself" grep -q 'bindsym --locked XF86MonBrightnessUp' "$BAR_HOME/.config/sway/config"
set_panel 50
as_bar_user wtype -k XF86MonBrightnessUp
expect "with the default's bindings: the key runs brightness-step (55 %)" wait_for 3 eval '[ "$(panel)" = 55 ]'
lock_screen
as_bar_user wtype -k XF86MonBrightnessDown
expect "with the default's bindings, locked: the key runs brightness-step (50 %)" wait_for 3 eval '[ "$(panel)" = 50 ]'
sleep 0.5
expect "with the default's bindings: brightnessctl never ran" [ -z "$(grep brightnessctl "$BAR_HOME/sway.log")" ]
expect "with the default's bindings: no warning about replacing them" eval '! pgrep -x swaynag >/dev/null'
stop_sway
expect "sway ended: nothing of ours is left" bars_nothing_left 3
finish
