#!/usr/bin/env bash
# contrib/connector-watch, which the bars' folders run to refresh a
# monitor's module when it is plugged in or out, in each POSIX shell users
# have: a run of its command at each change of the connector's status (of
# every card that has one of that name, and of no other connector), one
# more 12 s after a plug, none at start or while nothing changes, the bar's
# process ID for the command; a connector that does not exist, then
# appears; its end once the bar has gone, started directly or through a
# shell; and what it costs.
. "$(dirname "$0")/lib.sh"
. "$SOURCE_DIR/scripts/lib/status_bars.sh"
WATCH=$SOURCE_DIR/contrib/connector-watch
SHELLS='dash|bash|busybox sh|posh|mksh'

EXPECT_STDERR='usage: connector-watch CONNECTOR COMMAND [ARGUMENT...]   (e.g. connector-watch DP-1 pkill -RTMIN+9 -x waybar)\n' \
    check "no command: the usage" '' 2 sh "$WATCH" DP-1

# status CONNECTOR STATUS: the kernel's word on /sys/class/drm/CONNECTOR.
status() { mkdir -p "/sys/class/drm/$1" && printf '%s\n' "$2" >"/sys/class/drm/$1/status"; }
runs() { [ -f "$WORK/runs-$1" ] && wc -l <"$WORK/runs-$1" || echo 0; }
runs_are() { [ "$(runs "$1")" = "$2" ]; }

# One watch per shell, each of its own connector DP-N, which two cards
# have, beside eDP-N; every other one started through a shell that stays
# between it and its bar, as polybar's sh -c does. The bar: timeout, which
# is no shell. A watch of HDMI-A-7, which does not exist yet, in dash.
IFS='|' read -r -a shells <<<"$SHELLS"
bars=() watches=()
# The command: a line with the bar's process ID in runs-N.
printf '#!/bin/sh\necho "$BAR_PID" >>"%s/runs-$1"\n' "$WORK" >"$WORK/record"
chmod +x "$WORK/record"
for i in "${!shells[@]}"; do
    shell=${shells[$i]} n=$((i + 1))
    command -v "${shell%% *}" >/dev/null || { fail_case "$shell: not installed (scripts/setup installs it)"; continue; }
    status "card0-DP-$n" connected
    status "card1-DP-$n" disconnected
    status "card0-eDP-$n" connected
    if [ $((i % 2)) = 0 ]; then
        timeout 300 sh -c "$shell '$WATCH' DP-$n '$WORK/record' $n 2>>'$WORK/err-$n'; :" &
    else
        timeout 300 $shell "$WATCH" "DP-$n" "$WORK/record" "$n" 2>>"$WORK/err-$n" &
    fi
    bars[$n]=$!
done
timeout 300 dash "$WATCH" HDMI-A-7 "$WORK/record" 7 2>>"$WORK/err-7" &
bars[7]=$!
started=$(date +%s%N)
# The shell that runs connector-watch, below timeout (and sh -c).
watch_pid() {  # N
    local pid
    pid=$(pgrep -P "${bars[$1]}")
    [ $(($1 % 2)) = 1 ] && [ "$1" != 7 ] && pid=$(pgrep -P "$pid")
    echo "$pid"
}
named() { local n=$1; [ "$n" = 7 ] && echo "dash, HDMI-A-7" || echo "${shells[$((n - 1))]}, DP-$n"; }
for n in "${!bars[@]}"; do watches[$n]=$(watch_pid "$n"); done

# The other card's DP-N plugged in: one run at once (none at start, which
# would make two), then one more 12 s later.
for n in "${!bars[@]}"; do [ "$n" = 7 ] || status "card1-DP-$n" connected; done
for n in "${!bars[@]}"; do
    [ "$n" = 7 ] && continue
    expect "$(named "$n"): a plug on the second card: a run within 4 s" wait_for 4 runs_are "$n" 1
    expect "$(named "$n"): the command has the bar's process ID" [ "$(head -n 1 "$WORK/runs-$n")" = "${bars[$n]}" ]
done
for n in "${!bars[@]}"; do
    [ "$n" = 7 ] && continue
    expect "$(named "$n"): one more run 12 s after the plug" wait_for 16 runs_are "$n" 2
done
# Another connector whose name ends the same, and nothing else changes:
# no run.
for n in "${!bars[@]}"; do [ "$n" = 7 ] || status "card0-eDP-$n" disconnected; done
sleep 5
for n in "${!bars[@]}"; do
    [ "$n" = 7 ] && continue
    expect "$(named "$n"): eDP-$n unplugged, or nothing: no run in 5 s" runs_are "$n" 2
done
# The first card's unplugged; HDMI-A-7 appears.
for n in "${!bars[@]}"; do [ "$n" = 7 ] || status "card0-DP-$n" disconnected; done
expect "HDMI-A-7, which does not exist: no run" runs_are 7 0
status card0-HDMI-A-7 connected
for n in "${!bars[@]}"; do
    expect "$(named "$n"): unplugged, or appeared: a run within 4 s" wait_for 4 runs_are "$n" $([ "$n" = 7 ] && echo 1 || echo 3)
done

# What a watch costs: its CPU time with its sleeps' (utime, stime, cutime,
# cstime of /proc/PID/stat, in clock ticks) over the time it ran.
ticks=$(getconf CLK_TCK)
elapsed_ms=$((($(date +%s%N) - started) / 1000000))
for n in "${!bars[@]}"; do
    cpu_ms=$(awk -v ticks="$ticks" '{ sub(/.*\) /, ""); print ($12 + $13 + $14 + $15) * 1000 / ticks }' "/proc/${watches[$n]}/stat")
    echo "note: $(named "$n"): ${cpu_ms} ms of CPU in ${elapsed_ms} ms"
    expect "$(named "$n"): under 1 % of a CPU (${cpu_ms} ms in ${elapsed_ms} ms)" [ $((cpu_ms * 100)) -lt "$elapsed_ms" ]
    expect "$(named "$n"): nothing on standard error" [ ! -s "$WORK/err-$n" ]
done

# The bar goes (killed, so that it stops nothing itself): each watch ends
# within a look, and the shell between, if any, with it.
for n in "${!bars[@]}"; do kill -KILL "${bars[$n]}" && wait "${bars[$n]}" 2>/dev/null; done
for n in "${!bars[@]}"; do
    expect "$(named "$n"): the bar gone, the watch ends within 4 s" wait_for 4 eval '! kill -0 "${watches[$n]}" 2>/dev/null'
done
# Whatever failed, none is left behind.
for n in "${!watches[@]}"; do kill "${watches[$n]}" 2>/dev/null; done
finish
