#!/usr/bin/env bash
# sysstats end to end: the stats line from fixture /proc files and hwmon
# trees, the interval, the failures that end the feed, and the system calls.
. "$(dirname "$0")/lib.sh"
S=$BIN_DIR/sysstats

meminfo() {  # meminfo TOTAL AVAILABLE
    printf 'MemTotal:       %s kB\nMemFree:         1000000 kB\nMemAvailable:   %s kB\nBuffers:          100 kB\n' "$1" "$2" >"$WORK/meminfo"
}
stat_file() { printf '%s\nintr 12345\n' "$1" >"$WORK/stat"; }
meminfo 16000000 4000000
stat_file 'cpu  100 0 50 850 0 0 0 0 0 0'
mount --bind "$WORK/meminfo" /proc/meminfo
mount --bind "$WORK/stat" /proc/stat

coretemp() {  # a coretemp device listed after another hwmon device
    rm -rf /sys/class/hwmon
    sandbox_hwmon hwmon0 acpitz temp1_input '99000\n'
    sandbox_hwmon hwmon1 coretemp temp1_input '45000\n' temp2_input '43000\n' temp3_input '44000\n' temp2_label 'Core 0\n'
}
coretemp

# The first N lines of a run (which is then ended), with diskper masked:
# it depends on the machine's own root file system.
lines() {
    local count=$1
    shift
    timeout 20 "$@" 2>"$WORK/lines.err" | head -n "$count" | sed -E 's/"diskper": "[0-9]+\.[0-9]"/"diskper": "D"/'
}
line_of() { printf '{ "mem":"%s", "cpu": "%s", "cputemp": "%s", "memper": "%s", "diskper": "D" }' "$@"; }

# Two CPU samples through a FIFO: each open of /proc/stat gets the next one.
fifo_samples() {
    rm -f "$WORK/stat.fifo" && mkfifo "$WORK/stat.fifo"
    umount /proc/stat
    mount --bind "$WORK/stat.fifo" /proc/stat
    (
        for sample in "$@"; do
            printf '%s\n' "$sample" >"$WORK/stat.fifo"
            sleep 0.2  # let the reader close first; the next reader waits for us
        done
    ) &
}

fifo_samples 'cpu  100 0 50 850 0 0 0 0 0 0' 'cpu  110 0 60 880 0 0 0 0 0 0'
expect "worked example line" [ "$(lines 1 "$S" 0s)" = "$(line_of 12.0 40.0 44 75.0)" ]
wait
umount /proc/stat && mount --bind "$WORK/stat" /proc/stat

meminfo 20000000 7750000  # 12.25 and 61.25: the half rounds up, unlike printf
expect "float rounding through the line" [ "$(lines 1 "$S" 0s)" = "$(line_of 12.3 0.0 44 61.3)" ]
meminfo 16000000 4000000

raw=$(timeout 20 "$S" 0s 2>/dev/null | head -n 1)
expect "diskper is a one-decimal figure" grep -qE '"diskper": "[0-9]+\.[0-9]" }$' <<<"$raw"

# k10temp: the input labelled Tctl.
rm -rf /sys/class/hwmon
sandbox_hwmon hwmon2 k10temp temp3_label 'Tccd1\n' temp3_input '70000\n' temp1_label 'Tctl\n' temp1_input '52375\n'
expect "k10temp Tctl" [ "$(lines 1 "$S" 0s)" = "$(line_of 12.0 0.0 52 75.0)" ]
rm -rf /sys/class/hwmon && sandbox_hwmon hwmon0 acpitz
expect "no CPU sensor: 0 in every line" [ "$(lines 3 "$S" 0s)" = "$(printf '%s\n%s\n%s' "$(line_of 12.0 0.0 0 75.0)" "$(line_of 12.0 0.0 0 75.0)" "$(line_of 12.0 0.0 0 75.0)")" ]
timeout 20 $TRACE -qq -e trace=openat -o "$WORK/scan.trace" "$S" 0s 2>/dev/null | head -n 3 >/dev/null
expect "the hwmon class is listed once" [ "$(grep -c '"/sys/class/hwmon"' "$WORK/scan.trace")" = 1 ]
printf 'coretemp\n' >/sys/class/hwmon/hwmon0/name && printf 'hot\n' >/sys/class/hwmon/hwmon0/temp1_input
EXPECT_STDERR='error: InvalidCharacter\n' check "sensor value not a number" '' 1 "$S" 0s
rm -rf /sys/class/hwmon
EXPECT_STDERR='error: FileNotFound\n' check "no hwmon class" '' 1 "$S" 0s
coretemp

# Failures of the /proc readers end the feed before any byte of a line.
stat_file 'cpu0 1 2 3 4 5'
EXPECT_STDERR='error: NoCpuLine\n' check "per-CPU first line" '' 1 "$S" 0s
stat_file 'cpu 1 2 x 4 5'
EXPECT_STDERR='error: InvalidCharacter\n' check "counter not a number" '' 1 "$S" 0s
stat_file 'cpu  100 0 50 850 0 0 0 0 0 0'
printf 'MemTotal: 12a4 kB\n' >"$WORK/meminfo"
EXPECT_STDERR='error: InvalidCharacter\n' check "meminfo value with a letter" '' 1 "$S" 0s
meminfo 16000000 4000000
# A /proc with meminfo alone (checked by hand: the helpers need /proc/self/fd).
# Not under the sanitizers: their runtime reads its options and the threads
# to scan for leaks from /proc.
if ! sanitized; then
    mount -t tmpfs proc-without-stat /proc && cp "$WORK/meminfo" /proc/meminfo
    status=0
    "$S" 0s >"$WORK/nostat.out" 2>"$WORK/nostat.err" || status=$?
    umount /proc
    expect "no /proc/stat: status 1" [ "$status" = 1 ]
    expect "no /proc/stat: error line" [ "$(cat "$WORK/nostat.err")" = "error: FileNotFound" ]
    expect "no /proc/stat: no output" [ ! -s "$WORK/nostat.out" ]
fi

# The interval argument.
for bad in 5 s ms 1.5s 5x -5s '' '1 s' 99999999999999999999h; do
    timeout 0.5 "$S" "$bad" >/dev/null 2>"$WORK/bad.err"
    expect "invalid interval '$bad': message once" [ "$(cat "$WORK/bad.err")" = "Invalid duration format. Using default of 3s." ]
done
timeout 0.5 "$S" 0s extra >/dev/null 2>"$WORK/two.err"
expect "second argument ignored" [ ! -s "$WORK/two.err" ]

# Timing, with generous tolerances: the first line comes after the 50 ms
# CPU window; then one line per interval plus that window.
elapsed_ms() { ms_until_lines "$1" "$S" "${@:2}"; }
t=$(elapsed_ms 1 0s)
expect "first line after about 50 ms ($t ms)" [ "$t" -ge 45 -a "$t" -lt 1500 ]
t=$(elapsed_ms 5 0s)
expect "0s: lines as fast as the CPU window allows ($t ms)" [ "$t" -ge 240 -a "$t" -lt 2500 ]
t=$(elapsed_ms 3 250ms)
expect "250ms: interval plus window ($t ms)" [ "$t" -ge 640 -a "$t" -lt 3000 ]
t=$(elapsed_ms 3 1_0_0ms)
expect "1_0_0ms is 100 ms ($t ms)" [ "$t" -ge 340 -a "$t" -lt 2500 ]
t=$(elapsed_ms 2)
expect "default: three seconds ($t ms)" [ "$t" -ge 3090 -a "$t" -lt 6000 ]

# Ends on standard output failures and on signals.
EXPECT_STDERR='error: NoSpaceLeft\n' check "stdout on /dev/full" '' 1 sh -c '"$0" 0s >/dev/full' "$S"
"$S" 0s 2>"$WORK/pipe.err" | head -n 1 >/dev/null
expect "reader gone after the first line: status 1" [ "${PIPESTATUS[0]}" = 1 ]
expect "reader gone: error line" [ "$(cat "$WORK/pipe.err")" = "error: BrokenPipe" ]
"$S" 0s >/dev/null 2>"$WORK/term.err" &
pid=$!
sleep 0.3
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
expect "SIGTERM ends it by that signal ($status)" [ "$status" = 143 ]
expect "SIGTERM: nothing on stderr" [ ! -s "$WORK/term.err" ]
check "stderr closed, failure still status 1" '' 1 sh -c '"$0" 0s >/dev/full 2>&-' "$S"

# A failing statfs is 3.0 in every line.
timeout 20 $TRACE -qq -o /dev/null -e trace=statfs -e inject=statfs:error=EIO "$S" 0s 2>/dev/null | head -n 2 >"$WORK/statfs.out"
expect "failing statfs gives 3.0" [ "$(grep -c '"diskper": "3.0" }$' "$WORK/statfs.out")" = 2 ]

# System-call contract of a cycle.
timeout 20 $TRACE -qq -e trace=openat,read,write,clock_nanosleep,rt_sigaction -o "$WORK/cycle.trace" "$S" 0s 2>/dev/null | head -n 3 >/dev/null
first_line_writes=$(awk '/^write\(1,/ {n++} /^write\(1, "\\" }\\n"/ {print n; exit}' "$WORK/cycle.trace")
expect "eleven writes per line ($first_line_writes)" [ "$first_line_writes" = 11 ]
expect "every open is close-on-exec" [ -z "$(grep '^openat' "$WORK/cycle.trace" | grep -v O_CLOEXEC)" ]
expect "/proc files read once with 256 bytes" \
    [ "$(grep -cE '^read\([0-9]+, ".*"(\.\.\.)?, 256\)' "$WORK/cycle.trace")" = "$(grep -cE '^openat\(AT_FDCWD, "/proc/(stat|meminfo)"' "$WORK/cycle.trace")" ]
expect "relative sleep on the monotonic clock" grep -qE '^clock_nanosleep\(CLOCK_MONOTONIC, 0, .*\btv_sec=0, .*\btv_nsec=50000000\b' "$WORK/cycle.trace"
# A handler of ours (an address, not SIG_IGN or SIG_DFL), without SA_RESTART.
for signal in SIGPIPE SIGXFSZ; do
    expect "a real $signal handler" grep -qE "^rt_sigaction\($signal, \{(sa_handler=)?0x[0-9a-f]+, " "$WORK/cycle.trace"
    expect "$signal: no SA_RESTART" [ -z "$(grep -E "^rt_sigaction\($signal, " "$WORK/cycle.trace" | grep SA_RESTART)" ]
done
timeout 20 $TRACE -qq -e trace=clock_nanosleep -o "$WORK/sleep.trace" "$S" 1_500ms 2>/dev/null | head -n 2 >/dev/null
expect "the interval is slept whole" grep -qE '^clock_nanosleep\(CLOCK_MONOTONIC, 0, .*\btv_sec=1, .*\btv_nsec=500000000\b' "$WORK/sleep.trace"

finish
