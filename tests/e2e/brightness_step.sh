#!/usr/bin/env bash
# contrib/brightness-step, the key-step wrapper, with this build's brightness:
# the step and its limits (decimal, never octal, never wrapping), a -1 that
# sets nothing, presses during a running step that add up into one more set,
# several displays stepped at the same time, the lock directory that only
# its user can enter, and the failures that must not pass in silence (no
# flock, a monitor that hangs, a ddcutil or brightness that ignores
# SIGTERM, no processes left to the user); in each POSIX shell users have.
. "$(dirname "$0")/lib.sh"
STEP=$SOURCE_DIR/contrib/brightness-step
PANEL=/sys/class/backlight/intel_backlight/brightness
SHELLS='dash|bash|busybox sh|posh|mksh'

# A panel on eDP-1 (max 96000) and monitors on DP-1 and HDMI-A-1 played by
# the stand-in, whose getvcp takes a second, as long as a real DDC/CI
# exchange or longer. The level of the monitor on bus N is in
# $DDC_DIR/level-N (brightness addresses a monitor by its bus).
sandbox_backlight intel_backlight ../../card0-eDP-1 '48000\n' '96000\n'
use_ddcutil_stand_in
sandbox_drm_connector card1-DP-1 6
sandbox_drm_connector card1-HDMI-A-1 7
export PATH="$BIN_DIR:$PATH" XDG_RUNTIME_DIR=$WORK/runtime HOME=$WORK/home
unset XDG_CACHE_HOME
mkdir -m 700 "$XDG_RUNTIME_DIR" "$HOME"
LOCKS=$XDG_RUNTIME_DIR/brightness-step
printf 60 >"$DDC_DIR/level-6"
printf 40 >"$DDC_DIR/level-7"
play detect "printf 'Display 1\n   I2C bus:  /dev/i2c-6\n   DRM connector:           card1-DP-1\n\nDisplay 2\n   I2C bus:  /dev/i2c-7\n   DRM connector:           card1-HDMI-A-1\n'"
SLOW_GETVCP='sleep 1; printf "VCP code 0x10 (Brightness                    ): current value = %5s, max value =   100\n" "$(cat "$DDC_DIR/level-$4")"'
play getvcp "$SLOW_GETVCP"
play setvcp 'printf "%s" "$3" >"$DDC_DIR/level-$5"'
setvcp_count() { grep -c '^setvcp|' "$DDC_DIR/calls" 2>/dev/null; }
# The whole value: each write replaces the attribute's, as on sysfs.
panel_holds() { [ "$(cat "$PANEL")" = "$1" ]; }
# Waits (up to 5 s) until the stand-in has been called with a line that
# begins with PREFIX: a step that got that far holds its display's lock.
called() {  # PREFIX
    local tenths
    for tenths in $(seq 50); do
        grep -q "^$1" "$DDC_DIR/calls" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

# raw value before | arguments | printed | raw value after
while IFS='|' read -r before arguments printed after; do
    printf '%s' "$before" >"$PANEL"
    # shellcheck disable=SC2086
    check "panel at $before: step $arguments" "$printed\n" 0 "$STEP" eDP-1 $arguments
    expect "panel at $before: step $arguments leaves $after" panel_holds "$after"
done <<'EOT'
48000|+5|55|52800
48000|-10|40|38400
48000|5|55|52800
2880|-5|1|960
2880|-5 0|0|0
11520|-5 10|10|9600
94080|+5|100|96000
96000|+1|100|96000
48000|+010|60|57600
48000|+08|58|55680
48000|-09|41|39360
48000|+0|50|48000
48000|-50 010|10|9600
48000|-50 0100|100|96000
48000|+9223372036854775807|100|96000
48000|+99999999999999999999999|100|96000
48000|-9223372036854775808|1|960
48000|-9223372036854775807 0|0|0
EOT

# A get that answers -1 prints -1 and sets nothing, even where a set would
# work: a monitor that does not answer getvcp, a panel value that is no number.
rm -f "$DDC_DIR/calls"
play getvcp 'echo "no answer"'
check "a monitor whose get answers -1" '-1\n' 0 "$STEP" DP-1 +5
expect "get -1: no setvcp" [ "$(setvcp_count)" = 0 ]
sandbox_attribute_set "$PANEL" 'x\n'
check "a panel whose get answers -1" '-1\n' 0 "$STEP" eDP-1 -5
expect "get -1: the panel keeps its value" [ "$(cat "$PANEL")" = x ]
check "an unknown display" '-1\n' 0 "$STEP" HDMI-A-9 +5
play getvcp "$SLOW_GETVCP"

# Quick presses add up: ten at once, while the first step waits for the
# monitor. That step sets 35; the nine others add their +5 to one pending
# change, which it applies with one more set when its own is done. In each
# shell (mksh opens the shell's descriptors close-on-exec).
IFS='|' read -r -a shells <<<"$SHELLS"
for shell in "${shells[@]}"; do
    if ! command -v "${shell%% *}" >/dev/null; then
        fail_case "$shell: not installed (scripts/setup installs it)"
        continue
    fi
    printf 30 >"$DDC_DIR/level-6"
    rm -f "$DDC_DIR/calls" "$WORK"/press*
    for press in 0 1 2 3 4 5 6 7 8 9; do
        # shellcheck disable=SC2086
        $shell "$STEP" DP-1 +5 >"$WORK/press$press.out" 2>"$WORK/press$press.err" &
    done
    statuses=()
    for job in $(jobs -p); do wait "$job"; statuses+=($?); done
    expect "$shell, ten presses: every press ends with status 0" [ "${statuses[*]}" = "0 0 0 0 0 0 0 0 0 0" ]
    expect "$shell, ten presses: the step printed 80, the others nothing" [ "$(cat "$WORK"/press*.out)" = 80 ]
    expect "$shell, ten presses: nothing on standard error" [ -z "$(cat "$WORK"/press*.err)" ]
    expect "$shell, ten presses: two sets, the step's and the pending change's" \
        [ "$(grep '^setvcp|' "$DDC_DIR/calls")" = "$(printf 'setvcp|10|35|--bus|6|\nsetvcp|10|80|--bus|6|')" ]
    expect "$shell, ten presses: the monitor holds 80" [ "$(cat "$DDC_DIR/level-6")" = 80 ]
    printf 48000 >"$PANEL"
    # shellcheck disable=SC2086
    check "$shell: two displays at once" 'eDP-1 55\nDP-1 85\n' 0 $shell "$STEP" eDP-1,DP-1 +5
done
check "the next press after the step runs on its own" '90\n' 0 "$STEP" DP-1 +5
printf 85 >"$DDC_DIR/level-6"
# A change left behind by a step that was killed is not applied by the next.
echo 40 >"$LOCKS/DP-1.pending"
check "a pending change of a killed step is forgotten" '80\n' 0 "$STEP" DP-1 -5
# Presses during a step whose display fails are dropped with it: a set
# that fails once, where the next would work, is not followed by the
# pending change (from -1).
play setvcp 'if [ -e "$DDC_DIR/set-fails" ]; then rm "$DDC_DIR/set-fails"; exit 1; fi; printf "%s" "$3" >"$DDC_DIR/level-$5"'
touch "$DDC_DIR/set-fails"
rm -f "$DDC_DIR/calls"
"$STEP" DP-1 +5 >"$WORK/failing.out" &
called getvcp
check "a press during a failing step" '' 0 "$STEP" DP-1 +5
wait
expect "the failing step prints -1" [ "$(cat "$WORK/failing.out")" = -1 ]
expect "the failing step: one set, the failed one, no pending change after it" [ "$(setvcp_count)" = 1 ]
expect "the failing step: the monitor keeps 80" [ "$(cat "$DDC_DIR/level-6")" = 80 ]
check "the press during the failing step was not kept" '85\n' 0 "$STEP" DP-1 +5

# The lock is per display: a panel step is not held up by a monitor's.
rm -f "$DDC_DIR/calls"
"$STEP" DP-1 -5 >/dev/null &
called getvcp
printf 48000 >"$PANEL"
check "panel step while a monitor step runs" '55\n' 0 "$STEP" eDP-1 +5
wait
# A ddcutil that leaves a process behind (here a sleep that keeps every
# descriptor it was given but the output) does not keep the lock: brightness
# gives ddcutil none but the standard three.
play setvcp 'printf "%s" "$3" >"$DDC_DIR/level-$5"; sleep 30 </dev/null >/dev/null 2>&1 & echo $! >"$DDC_DIR/left.pid"'
check "a step whose ddcutil left a process running" '85\n' 0 "$STEP" DP-1 +5
check "the next step is not held by that process" '90\n' 0 "$STEP" DP-1 +5
kill "$(cat "$DDC_DIR/left.pid")"
play setvcp 'printf "%s" "$3" >"$DDC_DIR/level-$5"'

# A step that is killed (its shell alone, as a bar or a user may end it)
# lets go of the lock with it: what it started has not got the lock's
# descriptor, so the next press runs a step of its own instead of joining
# one that will never apply it.
rm -f "$DDC_DIR/calls"
"$STEP" DP-1 +5 >/dev/null &
killed=$!
called getvcp
kill "$killed"
wait "$killed"
check "a press right after a killed step runs its own step" '95\n' 0 "$STEP" DP-1 +5

# The step lets go of its run lock before the pending change's lock, and
# under it: a press never finds the run lock held by a step that no longer
# looks at the pending change.
printf 48000 >"$PANEL"
$TRACE -f -y -e trace=flock -o "$WORK/flock.trace" "$STEP" eDP-1 +5 >/dev/null
unlocks=$(grep -o 'flock([0-9]*<[^>]*\.\(lock\|pending\)>, LOCK_UN)' "$WORK/flock.trace" | sed 's/.*\.\(lock\|pending\)>.*/\1/' | tr '\n' ' ')
expect "unlocks: the pending change's after the start, then the run lock, then the pending change's (got: $unlocks)" \
    [ "$unlocks" = "pending lock pending " ]

# Several displays, stepped at the same time: each monitor's getvcp waits
# (up to 3 s) until the other one's has started, and notes when it had to
# go on alone.
printf 60 >"$DDC_DIR/level-6"
printf 40 >"$DDC_DIR/level-7"
printf 48000 >"$PANEL"
play getvcp 'touch "$DDC_DIR/in-$4"; for i in $(seq 30); do [ -e "$DDC_DIR/in-6" ] && [ -e "$DDC_DIR/in-7" ] && break; sleep 0.1; done
[ -e "$DDC_DIR/in-6" ] && [ -e "$DDC_DIR/in-7" ] || echo "$4" >>"$DDC_DIR/alone"
printf "VCP code 0x10 (Brightness                    ): current value = %5s, max value =   100\n" "$(cat "$DDC_DIR/level-$4")"'
check "three displays: an answer line each, in the order named" 'HDMI-A-1 45\neDP-1 55\nDP-1 65\n' 0 \
    "$STEP" HDMI-A-1,eDP-1,DP-1 +5
expect "three displays: the monitors were asked at the same time" [ ! -e "$DDC_DIR/alone" ]
expect "three displays: the panel holds 55 %" panel_holds 52800
check "two displays, one that does not answer" 'eDP-1 60\nHDMI-A-9 -1\n' 0 "$STEP" eDP-1,HDMI-A-9 +5
expect "no answer file is left in the lock directory" [ -z "$(find "$LOCKS" -name 'answer.*')" ]
play getvcp "$SLOW_GETVCP"

# A monitor that hangs: each call of brightness has BRIGHTNESS_STEP_TIMEOUT
# seconds, then it and its ddcutil are stopped, and the display's lock is free.
play getvcp 'echo $$ >"$DDC_DIR/hung.pid"; exec sleep 600'
EXPECT_STDERR='brightness-step: brightness get DP-1 gave no answer within 1 s\n'
start=$(date +%s%N)
check "a hung getvcp: -1 after the time limit" '-1\n' 0 env BRIGHTNESS_STEP_TIMEOUT=1 "$STEP" DP-1 +5
ms=$((($(date +%s%N) - start) / 1000000))
unset EXPECT_STDERR
expect "a hung getvcp: given up after 1 s (took $ms ms)" [ "$ms" -lt 2500 ]
# Killed, it stays a zombie until its new parent (outside this test, with
# no PID namespace of its own) reaps it, which may take a while on a busy
# machine: a zombie has ended too.
has_ended() {  # PID_FILE
    local tenths pid
    for tenths in $(seq 20); do
        if [ -s "$1" ]; then
            pid=$(cat "$1")
            kill -0 "$pid" 2>/dev/null || return 0
            [ "$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d ' ' -f 1)" = Z ] && return 0
        fi
        sleep 0.1
    done
    return 1
}
expect "a hung getvcp: the hung ddcutil is stopped" has_ended "$DDC_DIR/hung.pid"
play getvcp "$SLOW_GETVCP"
play setvcp 'exec sleep 600'
EXPECT_STDERR='brightness-step: brightness set DP-1 70 gave no answer within 2 s\n'
check "a hung setvcp: -1 after the time limit" '-1\n' 0 env BRIGHTNESS_STEP_TIMEOUT=2 "$STEP" DP-1 +5
unset EXPECT_STDERR
play setvcp 'printf "%s" "$3" >"$DDC_DIR/level-$5"'
check "after a hung step the display steps again" '70\n' 0 "$STEP" DP-1 +5
# A ddcutil that ignores SIGTERM outlives the brightness that ran it:
# killed with what is left of its process group after the grace.
play getvcp 'trap "" TERM; echo $$ >"$DDC_DIR/stubborn.pid"; exec sleep 600'
EXPECT_STDERR='brightness-step: brightness get DP-1 gave no answer within 1 s\n'
check "a getvcp that ignores SIGTERM: -1 after the time limit" '-1\n' 0 env BRIGHTNESS_STEP_TIMEOUT=1 "$STEP" DP-1 +5
unset EXPECT_STDERR
expect "a getvcp that ignores SIGTERM: killed" has_ended "$DDC_DIR/stubborn.pid"
play getvcp "$SLOW_GETVCP"
# A brightness that ignores SIGTERM: killed after the grace.
mkdir -p "$WORK/stubborn"
printf '#!/bin/sh\ntrap "" TERM\necho $$ >"%s/stubborn-brightness.pid"\nexec sleep 600\n' "$WORK" >"$WORK/stubborn/brightness"
chmod +x "$WORK/stubborn/brightness"
EXPECT_STDERR='brightness-step: brightness get DP-1 gave no answer within 1 s\n'
start=$(date +%s%N)
check "a brightness that ignores SIGTERM: -1 after the limit and the grace" '-1\n' 0 \
    env PATH="$WORK/stubborn:$PATH" BRIGHTNESS_STEP_TIMEOUT=1 timeout 20 "$STEP" DP-1 +5
ms=$((($(date +%s%N) - start) / 1000000))
unset EXPECT_STDERR
expect "a brightness that ignores SIGTERM: given up after 1 s and the 2 s grace (took $ms ms)" [ "$ms" -lt 5000 ]
expect "a brightness that ignores SIGTERM: killed" has_ended "$WORK/stubborn-brightness.pid"

# No flock on PATH: every press would do nothing; it says so and fails.
mkdir -p "$WORK/no-flock"
for tool in brightness ddcutil id stat mkdir tr timeout cat rm sleep; do
    ln -sf "$(command -v "$tool")" "$WORK/no-flock/$tool"
done
printf 48000 >"$PANEL"
EXPECT_STDERR='brightness-step: flock (util-linux) is not on PATH: no step is taken\n'
check "no flock: -1 and status 1" '-1\n' 1 env PATH="$WORK/no-flock" "$STEP" eDP-1 +5
check "no flock, two displays: -1 for each" 'eDP-1 -1\nDP-1 -1\n' 1 env PATH="$WORK/no-flock" "$STEP" eDP-1,DP-1 +5
unset EXPECT_STDERR
expect "no flock: the panel keeps its value" panel_holds 48000

# The lock directory. Without $XDG_RUNTIME_DIR (cron, ssh), or with one that
# others can enter, the locks go into the user's cache directory
# ($XDG_CACHE_HOME or ~/.cache), where nobody else can take the name first,
# whatever is planted in /tmp; only without a cache directory of the user's
# own, into a directory of this user's in $TMPDIR, made with mode 0700.
# Relative paths are not taken.
uid=$(id -u)
export TMPDIR=$WORK/tmp
mkdir -m 1777 "$TMPDIR"
OWN=$TMPDIR/brightness-step-$uid
CACHE_LOCKS=$HOME/.cache/brightness-step
touch "$WORK/mode-644" "$OWN"
# environment | directory of the locks | mode of ~/.cache made on the way
while IFS='|' read -r environment directory; do
    rm -rf "$HOME/.cache" "$WORK/cache" "$WORK/relative"
    printf 48000 >"$PANEL"
    # shellcheck disable=SC2086
    check "$environment: the step runs" '55\n' 0 env -C "$WORK" $environment "$STEP" eDP-1 +5
    expect "$environment: the locks in $directory, mode 0700" [ "$(stat -c '%u %a' "$directory")" = "$uid 700" ]
    expect "$environment: the panel's lock in it" [ -f "$directory/eDP-1.lock" ]
    expect "$environment: nothing in a relative directory" [ ! -e "$WORK/relative" ]
done <<EOT
-u XDG_RUNTIME_DIR|$CACHE_LOCKS
XDG_RUNTIME_DIR=$WORK/open-runtime|$CACHE_LOCKS
XDG_RUNTIME_DIR=relative|$CACHE_LOCKS
-u XDG_RUNTIME_DIR XDG_CACHE_HOME=$WORK/cache|$WORK/cache/brightness-step
-u XDG_RUNTIME_DIR XDG_CACHE_HOME=relative|$CACHE_LOCKS
EOT
expect "the cache directory made on the way has mode 0700" [ "$(stat -c '%a' "$HOME/.cache")" = 700 ]
mkdir -m 755 "$WORK/open-runtime"
check "an XDG_RUNTIME_DIR that others can enter is not used" '60\n' 0 env XDG_RUNTIME_DIR="$WORK/open-runtime" "$STEP" eDP-1 +5
expect "...nothing went into it" [ -z "$(ls -A "$WORK/open-runtime")" ]
rm -rf "$HOME/.cache" "$OWN"
# No cache directory of the user's own (no HOME, or one that others may
# write to): the private directory in $TMPDIR, or /tmp when it is relative.
mkdir -m 777 "$WORK/shared-cache"
while IFS='|' read -r environment directory; do
    rm -rf "$directory"
    printf 48000 >"$PANEL"
    # shellcheck disable=SC2086
    check "$environment: the step runs" '55\n' 0 env -C "$WORK" -u XDG_RUNTIME_DIR $environment "$STEP" eDP-1 +5
    expect "$environment: the locks in $directory, mode 0700" [ "$(stat -c '%u %a' "$directory")" = "$uid 700" ]
    expect "$environment: nothing in a relative directory" [ ! -e "$WORK/relative" ]
done <<EOT
-u HOME|$OWN
XDG_CACHE_HOME=$WORK/shared-cache|$OWN
-u HOME TMPDIR=relative|/tmp/brightness-step-$uid
EOT
expect "...nothing went into a cache directory that others may write to" [ -z "$(ls -A "$WORK/shared-cache")" ]
# What another user (or a mistake) left at the private directory's name is
# refused, with a message, before any lock file is opened.
refuse_planted() {  # DESCRIPTION
    printf 48000 >"$PANEL"
    EXPECT_STDERR="brightness-step: $OWN is not a directory of this user's alone (owner $uid, mode 0700): no step is taken\n"
    check "$1: refused" '-1\n' 1 env -u XDG_RUNTIME_DIR -u HOME "$STEP" eDP-1 +5
    unset EXPECT_STDERR
    expect "$1: the panel keeps its value" panel_holds 48000
    rm -rf "$OWN"
}
chmod 755 "$OWN"
refuse_planted "the private directory opened to others (0755)"
mkdir -m 700 "$WORK/elsewhere"
ln -s "$WORK/elsewhere" "$OWN"
refuse_planted "a link at the private directory's name"
expect "...nothing was made where the link points" [ -z "$(ls -A "$WORK/elsewhere")" ]
touch "$OWN"
refuse_planted "a file at the private directory's name"
if sandbox_real_root; then
    mkdir -m 700 "$OWN" && chown 65534:65534 "$OWN"
    refuse_planted "another user's directory at its name"
    # Nobody else can open a lock file to hold its lock.
    check "the private directory's lock files" '55\n' 0 env -u XDG_RUNTIME_DIR -u HOME "$STEP" eDP-1 +5
    opens_as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups sh -c "exec 3<'$1'" 2>/dev/null; }
    expect "another user cannot open a lock file, even to read" eval '! opens_as_nobody "$OWN/eDP-1.lock"'
    chmod 711 "$WORK" "$TMPDIR"
    expect "...as the test checks: that user can open a file of the same mode beside it" opens_as_nobody "$WORK/mode-644"
    # With no process allowed to the user (RLIMIT_NPROC 0), no fork works:
    # -1 for each display all the same, and why. (bash says so too, after
    # about 15 s of retries; posh and mksh end at the failed fork.)
    mkdir -m 755 "$WORK/public"
    cp "$STEP" "$WORK/public/brightness-step"
    for shell in dash 'busybox sh'; do
        # shellcheck disable=SC2086
        setpriv --reuid=65534 --regid=65534 --clear-groups prlimit --nproc=0 \
            $shell "$WORK/public/brightness-step" eDP-1,DP-1 +5 >"$WORK/nproc.out" 2>"$WORK/nproc.err"
        status=$?
        expect "$shell, no processes allowed: -1 for each display, status 1 (got $status: $(tr '\n' ' ' <"$WORK/nproc.out"))" \
            [ "$status $(cat "$WORK/nproc.out")" = "1 eDP-1 -1
DP-1 -1" ]
        expect "$shell, no processes allowed: it says why" \
            grep -qx 'brightness-step: cannot start a process (fork failed): no step is taken' "$WORK/nproc.err"
    done
else
    echo "note: not root outside a user namespace: the cases of another user's files and of no processes allowed are left out"
fi
unset TMPDIR

printf 52800 >"$PANEL"
EXPECT_STDERR='usage: brightness-step CONNECTOR[,CONNECTOR...] DELTA [FLOOR]   (e.g. brightness-step eDP-1 +5)\n'
while read -r arguments; do
    # shellcheck disable=SC2086
    check "refused arguments: $arguments" '' 2 "$STEP" $arguments
done <<'EOT'
eDP-1
eDP-1 five
eDP-1 +5x
eDP-1 + 
eDP-1 +-5
eDP-1 0x10
eDP-1 +5 -1
eDP-1 +5 1 2
eDP-1,,DP-1 +5
,eDP-1 +5
eDP-1, +5
EOT
EXPECT_STDERR='brightness-step: eDP-1 is named twice\n'
check "a connector named twice" '' 2 "$STEP" eDP-1,DP-1,eDP-1 +5
EXPECT_STDERR="brightness-step: BRIGHTNESS_STEP_TIMEOUT must be a whole number of seconds, not '0'\n"
check "refused time limit: 0" '' 2 env BRIGHTNESS_STEP_TIMEOUT=0 "$STEP" eDP-1 +5
EXPECT_STDERR="brightness-step: BRIGHTNESS_STEP_TIMEOUT must be a whole number of seconds, not '1.5'\n"
check "refused time limit: 1.5" '' 2 env BRIGHTNESS_STEP_TIMEOUT=1.5 "$STEP" eDP-1 +5
unset EXPECT_STDERR
expect "refused arguments leave the panel alone" panel_holds 52800

finish
