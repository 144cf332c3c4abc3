#!/usr/bin/env bash
# Faults injected into the real binaries (with strace), and the resources
# they hold: interrupted calls change nothing, a failing fork or a bad child
# gives the failure marker, nothing stays open, and sysstats stays flat over
# 10,000 cycles.
. "$(dirname "$0")/lib.sh"
B=$BIN_DIR/brightness
S=$BIN_DIR/sysstats
CACHE=/tmp/ddcutil_detect_cache.txt
OPEN_DESCRIPTORS=$(dirname "$0")/open_descriptors.awk

sandbox_backlight intel_backlight ../../card1-eDP-1 '127\n' '255\n'
use_ddcutil_stand_in
play detect "printf 'Display 1\n   DRM connector:           card1-DP-1\n'"
play getvcp "echo 'VCP code 0x10 (Brightness): current value =    31, max value =   100'"

# A small machine for sysstats.
printf 'MemTotal:       16000000 kB\nMemAvailable:    4000000 kB\n' >"$WORK/meminfo"
printf 'cpu  100 0 50 850 0 0 0 0 0 0\n' >"$WORK/stat"
mount --bind "$WORK/meminfo" /proc/meminfo
mount --bind "$WORK/stat" /proc/stat
sandbox_hwmon hwmon0 coretemp temp1_input '45000\n' temp2_input '43000\n'

# Interrupted calls are repeated and change no output: every other call of
# each kind fails with EINTR first.
# Only the program itself is traced: its children are not ours to test.
# (Not under the sanitizers: there the dynamic loader, which does not repeat
# interrupted calls, would meet the injected errors first.)
if ! sanitized; then
    eintr() { $TRACE -qq -o /dev/null -e trace="$1" -e inject="$1":error=EINTR:when=1+2 "${@:2}"; }
    check "EINTR: panel get" '49\n' 0 eintr openat,read,write,getdents64,readlinkat "$B" get eDP-1
    check "EINTR: panel set" '50\n' 0 eintr openat,read,write,getdents64 "$B" set eDP-1 50
    expect "EINTR: panel set wrote once, whole" [ "$(cat /sys/class/.devices/intel_backlight/brightness)" = "127" ]
    printf '127\n' >/sys/class/.devices/intel_backlight/brightness
    rm -f "$CACHE"
    check "EINTR: monitor get with detect" '31\n' 0 eintr openat,read,write,poll,wait4 "$B" get DP-1
    expect "EINTR: cache whole" [ "$(cat "$CACHE")" = "$(printf 'Display 1\n   DRM connector:           card1-DP-1')" ]
    check "EINTR: monitor set" '40\n' 0 eintr read,write,poll,wait4 "$B" set DP-1 40

    stats_lines() { sed -E 's/"diskper": "[0-9]+\.[0-9]"/"diskper": "D"/'; }
    expected_line='{ "mem":"12.0", "cpu": "0.0", "cputemp": "44", "memper": "75.0", "diskper": "D" }'
    timeout 20 $TRACE -qq -o /dev/null -e trace=openat,read,write,getdents64,clock_nanosleep \
        -e inject=openat,read,write,getdents64,clock_nanosleep:error=EINTR:when=1+2 "$S" 0s 2>/dev/null | head -n 3 | stats_lines >"$WORK/eintr.out"
    expect "EINTR: sysstats lines unchanged" [ "$(cat "$WORK/eintr.out")" = "$(printf '%s\n%s\n%s' "$expected_line" "$expected_line" "$expected_line")" ]
    # The second sleep is the interval after the first line.
    elapsed=$(ms_until_lines 2 $TRACE -qq -o /dev/null -e trace=clock_nanosleep -e inject=clock_nanosleep:error=EINTR:when=2 \
        "$S" 300ms)
    expect "EINTR: an interrupted sleep still sleeps the interval ($elapsed ms to the second line)" [ "$elapsed" -ge 390 ]

    # A write that takes nothing and reports no error ends the run instead
    # of repeating for ever; the error line still gets out.
    # A short write goes on with the rest: the first write is made to take
    # one byte only (the injected call does not run, so that byte is lost
    # and the rest shows alone).
    check "short write: the rest follows" '9\n' 0 $TRACE -qq -o /dev/null -e trace=write -e inject=write:retval=1:when=1 "$B" get eDP-1
    for program in "$B get eDP-1" "$S 0s"; do
        EXPECT_STDERR='error: InputOutput\n' check "write returning 0: ${program##*/}" '' 1 \
            timeout 10 $TRACE -qq -o /dev/null -e trace=write -e inject=write:retval=0:when=1 $program
    done
fi

# A failing fork, and children that misbehave.
check "fork refused" '-1\n' 0 $TRACE -f -qq -o /dev/null -e trace=clone,fork,vfork,clone3 -e inject=clone,clone3:error=EAGAIN "$B" get DP-1
check "pipe refused" '-1\n' 0 $TRACE -f -qq -o /dev/null -e trace=pipe2 -e inject=pipe2:error=EMFILE:when=2 "$B" get DP-1
sanitized || check "/dev/null refused" '-1\n' 0 $TRACE -f -qq -o /dev/null -e trace=openat -e inject=openat:error=ENFILE "$B" get DP-1
play getvcp "head -c 1000000 /dev/zero; echo \$\$ >\"\$DDC_DIR/pid\""
check "child floods stdout" '-1\n' 0 timeout 20 "$B" get DP-1
play getvcp "head -c 1000000 /dev/zero >&2"
check "child floods stderr" '-1\n' 0 timeout 20 "$B" get DP-1
play getvcp "exec >&- 2>&-; sleep 1.5"
start=$(date +%s%N)
check "child hangs after closing its output" '-1\n' 0 timeout 20 "$B" get DP-1
elapsed=$((($(date +%s%N) - start) / 1000000))
expect "… and is waited for ($elapsed ms)" [ "$elapsed" -ge 1400 ]
play getvcp "kill -SEGV \$\$"
check "child dies by a signal" '-1\n' 0 "$B" get DP-1
for scenario in "child floods stdout:head -c 1000000 /dev/zero" "child dies by a signal:kill -SEGV \$\$" \
    "child exits 3:exit 3" "exec fails:chmod 000 \"\$0\""; do
    name=${scenario%%:*}
    play getvcp "${scenario#*:}"
    timeout 20 $TRACE -f -qq -e trace=process -o "$WORK/zombie.trace" "$B" get DP-1 >/dev/null
    # The first child that brightness itself starts (posix_spawn's clone3
    # shows its result on a "resumed" line).
    main=$(head -n 1 "$WORK/zombie.trace" | cut -d ' ' -f 1)
    child=$(grep "^$main " "$WORK/zombie.trace" | grep -oE 'clone3?(\(| resumed>).*= [0-9]+$' | head -n 1 | grep -oE '[0-9]+$')
    expect "$name: the child is reaped" grep -qE "(wait4\($child, |<\.\.\. wait4 resumed>).*= $child\$" "$WORK/zombie.trace"
    chmod 755 "$WORK/bin/ddcutil"
done

# A file-size limit (a login class or a supervisor may set one) below the
# listing's size: writing the cache fails with EFBIG, a failed lookup like
# any other, and the temporary goes. The stand-in here writes no file of
# its own, which the limit would stop.
mkdir -p "$WORK/quietbin"
printf '#!/bin/sh
[ "$1" = detect ] && printf "Display 1\n   DRM connector:           card1-DP-1\n"
[ "$1" = getvcp ] && echo "current value = 31, max value = 100"
exit 0
' \
    >"$WORK/quietbin/ddcutil" && chmod 755 "$WORK/quietbin/ddcutil"
rm -f "$CACHE"
check "file-size limit: the cache write fails" '-1\n' 0 env PATH="$WORK/quietbin:/usr/bin:/bin" prlimit --fsize=10 "$B" get DP-1
expect "file-size limit: no cache and no temporary" [ -z "$(ls -A /tmp | grep -F ddcutil_detect_cache.txt)" ]
# A full /tmp: the listing cannot be kept, so every monitor request answers
# -1 (each after a detect run) until there is room again; a cache written
# before /tmp filled up is still read. The checks keep their captures on a
# file system of their own. (--options-mode ignore: mount(8) would pass the
# uid and gid it reads for /tmp back, which a user namespace refuses.)
mkdir -p "$WORK/captures" && mount -t tmpfs full-tmp-captures "$WORK/captures"
mount --options-mode ignore -o remount,size=$(($(df --output=used -k /tmp | tail -n 1) + 256))k /tmp
head -c 1M /dev/zero >/tmp/filler 2>/dev/null
for run in first second; do
    WORK=$WORK/captures check "full /tmp, $run request: the cache cannot be written" '-1\n' 0 \
        env PATH="$WORK/quietbin:/usr/bin:/bin" "$B" get DP-1
done
expect "full /tmp: no cache and no temporary" [ -z "$(ls -A /tmp | grep -F ddcutil_detect_cache.txt)" ]
rm /tmp/filler && printf 'Display 1\n DRM connector: card1-DP-1\n' >"$CACHE" && head -c 1M /dev/zero >/tmp/filler 2>/dev/null
WORK=$WORK/captures check "full /tmp, a fresh cache written before: read" '31\n' 0 \
    env PATH="$WORK/quietbin:/usr/bin:/bin" "$B" get DP-1
rm -f /tmp/filler "$CACHE" && mount --options-mode ignore -o remount,size=50% /tmp && umount "$WORK/captures"
# ddcutil starts with SIGXFSZ at its default action, as from anyone else.
printf '#!/bin/sh
awk '"'"'/^SigIgn|^SigCgt/ {print $2}'"'"' /proc/self/status >"%s"
exit 0
' "$WORK/xfsz" \
    >"$WORK/quietbin/ddcutil"
rm -f "$CACHE"
PATH="$WORK/quietbin:/usr/bin:/bin" "$B" get DP-1 >/dev/null
expect "the child's SIGXFSZ is neither ignored nor caught" \
    [ $(( (0x$(sed -n 1p "$WORK/xfsz") | 0x$(sed -n 2p "$WORK/xfsz")) & (1 << 24) )) -eq 0 ]
# sysstats writing to a regular file under the limit: the line that passes
# it ends the run with the error line, after the bytes that fit.
EXPECT_STDERR='error: FileTooBig\n' check "sysstats: output file past the size limit" '' 1 \
    sh -c 'exec prlimit --fsize=150 "$0" 0s >"$1"' "$S" "$WORK/stats.file"
expect "sysstats: the file holds what fits" [ "$(stat -c %s "$WORK/stats.file")" = 150 ]
# Every program's entry point makes a failed write a failure like any
# other: the error line and status 1, never the end by SIGPIPE (a pipe
# whose reader has gone) or SIGXFSZ (a file that already holds the 20
# bytes the size limit allows).
printf '%20s' '' >"$WORK/full.file"
for program in "$B get eDP-1" "$S 0s" "$BIN_DIR/brightness-doctor --help"; do
    name=${program%% *} && name=${name##*/}
    exec {reader_gone}> >(:)
    wait $!
    EXPECT_STDERR='error: BrokenPipe\n' check "$name: the reader gone" '' 1 sh -c 'exec "$@" >&3' - $program 3>&$reader_gone
    exec {reader_gone}>&-
    EXPECT_STDERR='error: FileTooBig\n' check "$name: past the file-size limit" '' 1 \
        sh -c 'exec prlimit --fsize=20 "$@" >>"$0"' "$WORK/full.file" $program
done

# Nothing stays open after any operation, on any path.
no_open_left() {
    local name=$1
    shift
    timeout 20 $TRACE -f -qq -e trace=openat,close,pipe2,fcntl,exit_group -o "$WORK/open.trace" "$@" >/dev/null 2>&1
    local left
    left=$(awk -f "$OPEN_DESCRIPTORS" "$WORK/open.trace")
    expect "$name: nothing left open${left:+ ($left)}" [ -z "$left" ]
}
play getvcp "echo 'current value = 31, x'"
no_open_left "panel get" "$B" get eDP-1
no_open_left "panel set" "$B" set eDP-1 50
no_open_left "panel get, no device" "$B" get eDP-9
no_open_left "panel set, bad maximum" env -- "$B" set eDP-1 abc
rm -f "$CACHE"
no_open_left "monitor get, detect run" "$B" get DP-1
no_open_left "monitor get, fresh cache" "$B" get DP-1
no_open_left "monitor set" "$B" set DP-1 20
no_open_left "monitor, no match" "$B" get HDMI-A-9
printf '%65537s' x >"$CACHE"
no_open_left "monitor, cache too big" "$B" get DP-1
rm -f "$CACHE"
play detect 'exit 1'
no_open_left "monitor, detect fails" "$B" get DP-1
play detect "printf 'Display 1\n   DRM connector:           card1-DP-1\n'"
play getvcp "head -c 100000 /dev/zero"
no_open_left "monitor, output over the limit" "$B" get DP-1
no_open_left "monitor, ddcutil missing" env PATH=/nonexistent "$B" get DP-1

# sysstats over 10,000 cycles: the same descriptors and resident memory.
# The sleeps are skipped (injected to return at once) to keep the run short.
mkfifo "$WORK/feed"
timeout 300 $TRACE --seccomp-bpf -f -qq -o /dev/null -e trace=clock_nanosleep -e inject=clock_nanosleep:retval=0 \
    "$S" 0s >"$WORK/feed" 2>/dev/null &
tracer=$!
# Sampled while sysstats is blocked writing a line into the full pipe: then
# it holds no file of a reading open.
sample() {  # descriptors and resident memory of the traced sysstats
    local pid candidate
    for candidate in $(pgrep -x sysstats); do
        [ "$(readlink "/proc/$candidate/fd/1")" = "$WORK/feed" ] && pid=$candidate
    done
    sleep 0.5
    printf '%s %s %s\n' "$(ls "/proc/$pid/fd" | wc -l)" "$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")" \
        "$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status")"
}
count=0
while IFS= read -r line; do
    count=$((count + 1))
    [ "$count" -eq 100 ] && early=$(sample)
    if [ "$count" -eq 10000 ]; then
        late=$(sample)
        break
    fi
done <"$WORK/feed"
kill "$tracer" 2>/dev/null
wait "$tracer" 2>/dev/null
early=${early:-none} late=${late:-none}
echo "sysstats after 100 and 10,000 cycles (descriptors, RSS kB, peak RSS kB): $early / $late"
expect "10,000 cycles ran ($count)" [ "$count" -eq 10000 ]
expect "10,000 cycles: same descriptors" [ "${early%% *}" = "${late%% *}" ]
read -r _ rss_early hwm_early <<<"$early"
read -r _ rss_late hwm_late <<<"${late:-0 0 0}"
expect "10,000 cycles: same resident memory" [ "$rss_early" = "$rss_late" ]
expect "10,000 cycles: same peak" [ "$hwm_early" = "$hwm_late" ]
sanitized || expect "peak resident memory under 1 MiB ($hwm_late kB)" [ "$hwm_late" -lt 1024 ]

finish
