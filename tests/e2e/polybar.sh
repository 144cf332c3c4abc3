#!/usr/bin/env bash
# contrib/polybar with the real polybar on an Xvfb screen, on the simulated
# laptop: what the bar shows (polybar's own --stdout form of what it draws,
# one line per redraw) for the sysstats feed, the panel and a monitor, and
# the new values after the scroll actions the bar carries, and no read of a
# monitor by a scroll that joined a running step; a hot figure coloured
# alone, a feed that ends or is killed shows (and no shell's report of it),
# a monitor unplugged and plugged in again shows within seconds, and nothing
# of ours is left once polybar is stopped.
. "$(dirname "$0")/lib.sh"
. "$SOURCE_DIR/scripts/lib/status_bars.sh"
bars_enter_pid_namespace "$0" "$@"
bars_versions "${1:-}"
. "$SOURCE_DIR/scripts/lib/ddc_simulation.sh"

bars_require_tools polybar polybar-msg Xvfb jq
bars_require_monitors

bars_laptop "$DDC_SIMULATION_LIBRARY" 10
BAR_HOME=$WORK/home
bars_install polybar
# The feed starts again after 1 s instead of 10, for a short test.
sed -i '/^\[module\/sysstats\]/,/^$/s/^interval = 10$/interval = 1/' "$BAR_HOME/.config/polybar/config.ini"
export HOME=$BAR_HOME XDG_CONFIG_HOME=$BAR_HOME/.config PATH="$BIN_DIR:$SOURCE_DIR/contrib:/usr/bin:/bin"
xvfb_start 1000x100x24
# On its output, named as the config's comment says: no "No monitor specified".
MONITOR=$(polybar -m | sed -n '1s/:.*//p') polybar --stdout sysstats >"$WORK/out" 2>"$WORK/err" &

# The modules of the last redraw, one a line, without their formatting tags.
modules() { tail -n 1 "$WORK/out" | sed 's/%{PR}/\n/g' | sed -E 's/%\{A[0-9]+:[^}]*:\}//g; s/%\{[^}]*\}//g; s/^ +//; s/ +$//'; }
shows() { modules | grep -Eqx "$1"; }
# The command the bar runs for a button on the module that shows TEXT.
action() { tail -n 1 "$WORK/out" | sed 's/%{PR}/\n/g' | grep -F "$1" | sed -E "s/.*%\\{A$2:([^}]*):\\}.*/\\1/"; }

# What cannot move: the simulated sensor's temperature. The other figures
# (the disk's too, under other programs' writes) are checked for their shape.
temp=$(timeout 5 "$BIN_DIR/sysstats" 1s 2>/dev/null | head -n 1 | jq -r .cputemp)
float='[0-9]+\.[0-9]'
expect "the sysstats module: every figure" wait_for 5 shows "CPU $float%  $temp°C  mem $float%  disk $float%"
# polybar 3.6.3 now and then drops the first output of an IPC hook that ends
# while it is starting (seen under load, for either module: the hook's
# brightness answered, its shell was left unreaped, the module stayed
# empty). The hook is then asked for once more, as a click would.
first_output() {  # MODULE TEXT
    wait_for 5 shows "$2" && return 0
    echo "note: polybar showed no first output of $1; asking its hook again"
    polybar-msg -p "$(pgrep -x polybar)" action "$1" hook 0 >/dev/null
    wait_for 5 shows "$2"
}
expect "the panel module shows 50 %" first_output brightness-panel '☀ eDP-1 50%'
expect "the monitor module shows 60 %" first_output brightness-monitor '☀ DP-1 60%'

sh -c "$(action '☀ eDP-1' 4)" >/dev/null
expect "scroll up on the panel: 55 %" wait_for 5 shows '☀ eDP-1 55%'
expect "scroll up on the panel: the panel holds 55 %" [ "$(brightness get eDP-1)" = 55 ]
sh -c "$(action '☀ DP-1' 5)" >/dev/null
expect "scroll down on the monitor: 55 %" wait_for 5 shows '☀ DP-1 55%'
expect "the monitor holds 55 %" [ "$(brightness get DP-1)" = 55 ]
# Scrolls that join a running step of the monitor (ddcutil's real waits:
# about a second a step) print nothing and do not refresh the module: it
# would read the monitor beside the step. The step applies them (+5 +5 -5).
ddc_simulation_sleep_divisor 1
: >"$DDC_SIMULATION_DIR/calls"
brightness-step DP-1 +5 >"$WORK/step.out" &
step=$!
wait_for 5 grep -q '^getvcp' "$DDC_SIMULATION_DIR/calls"
for button in 4 5; do sh -c "$(action '☀ DP-1' "$button")"; done
wait "$step"
ddc_simulation_sleep_divisor 10
expect "scrolls during a step: the step applied them (60 %)" [ "$(cat "$WORK/step.out")" = 60 ]
expect "scrolls during a step: no read of the monitor but the step's (calls: $(tr '\n' ',' <"$DDC_SIMULATION_DIR/calls"))" \
    [ "$(grep -c '^getvcp' "$DDC_SIMULATION_DIR/calls")" = 1 ]
sh -c "$(action '☀ DP-1' 3)"
expect "right click on the monitor: 30 %" wait_for 5 shows '☀ DP-1 30%'
expect "...one read more, the click's (calls: $(tr '\n' ',' <"$DDC_SIMULATION_DIR/calls"))" [ "$(grep -c '^getvcp' "$DDC_SIMULATION_DIR/calls")" = 2 ]

sandbox_laptop_cpu_at 97000
expect "a hot CPU: the temperature alone is red" wait_for 5 eval 'tail -n 1 "$WORK/out" | grep -Eq "%\\{F#FF5555\\}97°C%\\{F-\\}  (%\\{F#[0-9A-F]{6}\\})?mem "'
expect "polybar warned of nothing" [ -z "$(grep -E 'warn|error' "$WORK/err")" ]

# The feed ends (sysstats fails): the module says so and why, in red.
bars_feed_fails
expect "a feed that ends: the module says so, and why" wait_for 5 shows 'sysstats stopped \(error: NoCpuLine\)'
expect "a feed that ends: in red" eval 'tail -n 1 "$WORK/out" | grep -q "%{F#FF5555}sysstats stopped (error: NoCpuLine)%{F-}"'
bars_feed_restored
expect "...and polybar starts it again after its interval" wait_for 10 shows "CPU $float%  97°C  mem $float%  disk $float%"
# A feed that is killed: the module says so, without the report of the
# shell that ran it ("Terminated", which polybar 3.7 would show).
pkill -x sysstats
expect "a feed that is killed: the module says so" wait_for 5 shows 'sysstats stopped'
expect "...and nothing else" eval '! tail -n 1 "$WORK/out" | grep -q Terminated'
expect "...and polybar starts it again" wait_for 10 shows "CPU $float%  97°C  mem $float%  disk $float%"

# DP-1 unplugged and plugged in again: the module follows, through its hook
# run by connector-watch, whose own module shows nothing.
monitor_shows() { shows "$1"; }
bars_monitor_follows_plugs '☀ DP-1 \?' '☀ DP-1 30%'

# Stopped (SIGTERM, as a session's end or a launch script's killall does),
# polybar leaves none of the processes its modules started. (Not while it
# waits to start a feed again: polybar 3.6.3 then starts it anyway and
# waits for it for ever, with the feed writing into its pipe.)
pkill -x polybar
expect "polybar stopped: nothing of ours is left" bars_nothing_left 5
finish
