#!/usr/bin/env bash
# contrib/sway/brightness-keys in the real sway (headless), on the simulated
# laptop, installed as its comment says on the distribution's own default
# config (the second argument: a sway config file; by default the
# /etc/sway/config of the versions named by the first, machine or
# debian-unstable, whose root stands in for /etc):
# keys pressed on a virtual keyboard (wtype) step the panel and a monitor, a
# held panel key follows the repeats up to 100 %, each held monitor key
# makes one step (--no-repeat), one key steps both, each key's level
# reaches the indicator; the keys replace the default config's own
# brightness bindings (sway 1.9 and later bind them --locked) and work on
# the lock screen (swaylock); nothing waits for the indicator when there is
# none; the file's wob line, uncommented, starts wob on `swaymsg reload`,
# which shows each level at once and leaves nothing running after sway.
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
# The indicator: without wob the level goes nowhere, and nothing is made or
# waits; a FIFO without a reader does not hold the key up either.
as_bar_user wtype -k XF86MonBrightnessUp
expect "panel key up: 55 %" wait_for 3 eval '[ "$(panel)" = 55 ]'
# What the binding runs after the step: no more of it once the key is done.
keys_done() { ! pgrep -u "$BAR_UID" -x 'brightness-step|pkill|grep|dd|sed' >/dev/null; }
wait_for 3 keys_done
expect "no wob: no file made in its place" [ ! -e "$BAR_RUNTIME/wob.sock" ]
as_bar_user mkfifo "$BAR_RUNTIME/wob.sock"
as_bar_user wtype -k XF86MonBrightnessDown
expect "a FIFO without wob: the key steps" wait_for 3 eval '[ "$(panel)" = 50 ]'
expect "a FIFO without wob: nothing is left waiting to write to it" bars_nothing_left 3
expect "...nor dd" wait_for 3 eval '! pgrep -x dd >/dev/null'

# From here each key's level is read from the FIFO, as wob would read it:
# each key waits for the answer of the one before, and a check after a key
# for its answer, not for a time.
: >"$WORK/shown"
cat 0<>"$BAR_RUNTIME/wob.sock" >>"$WORK/shown" &
indicator=$!
answers() { wc -l <"$WORK/shown"; }
# key_pressed WTYPE_ARGUMENTS...: the key, then its answer (and the end of
# everything its binding ran).
key_pressed() {
    local before
    before=$(answers)
    as_bar_user wtype "$@" || return 1
    wait_for 5 eval '[ "$(answers)" -gt "$before" ]' && wait_for 3 keys_done
}
last_answer() { tail -n 1 "$WORK/shown"; }
key_pressed -M shift -k XF86MonBrightnessDown -m shift
expect "Shift and the key: the monitor steps to 55 %" [ "$(monitor)" = 55 ]
expect "...and its level reached the indicator" [ "$(last_answer)" = 55 ]
key_pressed -M ctrl -k XF86MonBrightnessUp -m ctrl
expect "Ctrl and the key: the panel steps to 55 %" [ "$(panel)" = 55 ]
expect "Ctrl and the key: and the monitor to 60 %" [ "$(monitor)" = 60 ]
expect "...and the first display's level reached the indicator" [ "$(last_answer)" = 55 ]
set_panel 50
# Held for two seconds: the panel key repeats (sway's default 25 a second
# after 600 ms) up to the ceiling; each monitor key steps once.
as_bar_user wtype -P XF86MonBrightnessUp -s 2000 -p XF86MonBrightnessUp
expect "a held panel key: 100 %" wait_for 3 eval '[ "$(panel)" = 100 ]'
wait_for 3 keys_done
# modifier|key|monitor after
while IFS='|' read -r modifier key level; do
    before=$(setvcp_count) answered=$(answers)
    key_pressed -M "$modifier" -P "$key" -s 2000 -p "$key" -m "$modifier"
    expect "a held $modifier+$key: one step, to $level %" [ "$(monitor)" = "$level" ]
    expect "a held $modifier+$key: one setvcp, one answer" \
        [ "$(($(setvcp_count) - before)) $(($(answers) - answered))" = "1 1" ]
done <<'EOT'
shift|XF86MonBrightnessDown|55
shift|XF86MonBrightnessUp|60
ctrl|XF86MonBrightnessDown|55
ctrl|XF86MonBrightnessUp|60
EOT
# At the floor the key goes no lower: never to 0.
set_panel 1
key_pressed -k XF86MonBrightnessDown
expect "the panel key at 1 %: its answer is 1" [ "$(last_answer)" = 1 ]
expect "the panel key at 1 %: it stays at 1 %, not 0" [ "$(panel)" = 1 ]
kill "$indicator"
wait "$indicator" 2>/dev/null
rm -f "$BAR_RUNTIME/wob.sock"

# wob, by the file's own (commented) line: uncommented in the installed
# file, it starts on a reload (exec_always), once however often sway
# reloads.
sed -i 's/^#\(exec_always .*wob.*\)$/\1/' "$BAR_HOME/.config/sway/config.d/brightness-keys"
expect "the file has a wob line to uncomment" grep -q '^exec_always .*wob' "$BAR_HOME/.config/sway/config.d/brightness-keys"
# (sway may close the connection before it answers a reload.)
reload_sway() { as_bar_user swaymsg -s "$SWAYSOCK" reload >/dev/null 2>&1; }
reload_sway
expect "after uncommenting and a reload: wob runs" wait_for 5 eval 'pgrep -x wob >/dev/null'
reload_sway
wait_for 5 eval '[ "$(pgrep -c -x swaybar)" = 1 ]'
expect "after one more reload: one wob" [ "$(pgrep -c -x wob)" = 1 ]
# How long each of five levels takes to reach wob, each written as a key's
# dd writes it (open, write, close): from the write to the end of wob's
# read of it, which strace sees (its start, -ttt, and its time, -T). A
# tail -f in between would pass a level on only once it looked again.
drain_ms() {
    local wob
    wob=$(pgrep -x wob) || return 1
    strace -p "$wob" -e trace=read -e signal=none -ttt -T -o "$WORK/wob.trace" 2>"$WORK/wob.strace" &
    local tracer=$!
    wait_for 5 grep -q 'attached' "$WORK/wob.strace" || return 1
    /usr/bin/python3 - "$BAR_RUNTIME/wob.sock" >"$WORK/wob.writes" <<'EOF'
import os, sys, time
for level in (21, 41, 61, 81, 51):
    print(level, time.time(), flush=True)
    writer = os.open(sys.argv[1], os.O_WRONLY | os.O_NONBLOCK)
    os.write(writer, b"%d\n" % level)
    os.close(writer)
    time.sleep(0.3)
EOF
    sleep 0.5
    kill "$tracer"
    wait "$tracer" 2>/dev/null
    # read(0, "21\n", ...) = 3 <0.100000>: the end of the read of each level.
    /usr/bin/python3 - "$WORK/wob.trace" "$WORK/wob.writes" <<'EOF'
import re, sys
ends = {}
for line in open(sys.argv[1]):
    m = re.match(r'(\d+\.\d+) read\(\d+, "([^"]*)".* <(\d+\.\d+)>$', line)
    if m:
        for level in m.group(2).split("\\n"):
            ends.setdefault(level, float(m.group(1)) + float(m.group(3)))
worst = 0
for line in open(sys.argv[2]):
    level, written = line.split()
    if level not in ends:
        print(9999)
        sys.exit()
    worst = max(worst, ends[level] - float(written))
print(round(worst * 1000))
EOF
}
sleep 0.5
before=$(white_pixels)
ms=$(drain_ms)
echo "wob read the slowest of five levels in $ms ms"
expect "wob reads each level within 300 ms (the slowest of five: $ms ms)" [ "${ms:-9999}" -lt 300 ]
# Its bar hides again (after its own timeout, a second) before the key.
wait_for 5 eval '[ "$(white_pixels)" -lt $((before + 500)) ]'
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
expect "sway ended: nothing of the user's is left running, wob neither" \
    wait_for 5 eval '! pgrep -u "$BAR_UID" >/dev/null || { ps -o pid=,args= -u "$BAR_UID" | sed "s/^/  left: /"; false; }'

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
