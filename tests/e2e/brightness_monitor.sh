#!/usr/bin/env bash
# brightness for external monitors, end to end, with a stand-in ddcutil:
# argument vectors, value parsing, the detect cache and the command runner.
. "$(dirname "$0")/lib.sh"
B=$BIN_DIR/brightness
CACHE=/tmp/ddcutil_detect_cache.txt

use_ddcutil_stand_in
chmod 755 "$WORK"
calls() { cat "$DDC_DIR/calls" 2>/dev/null; }
reset_calls() { rm -f "$DDC_DIR/calls"; }
listing() { printf 'Display %s\n   I2C bus:  /dev/i2c-6\n   DRM connector:           card1-%s\n' "$1" "$2"; }
listing_without_bus() { printf 'Display %s\n   DRM connector:           card1-%s\n' "$1" "$2"; }
fresh_cache() { rm -f "$CACHE"; printf '%b' "$1" >"$CACHE"; }
# value_line: the answer of a monitor at 31 %.
. "$SOURCE_DIR/tests/e2e/value_cases.sh"

# The connectors as the kernel wires them: the listing's buses are theirs.
sandbox_drm_connector card1-DP-1 6
play detect "printf 'Display 1\n   I2C bus:  /dev/i2c-6\n   DRM connector:           card1-DP-1\nInvalid display\n   DRM connector:           card1-DP-4\n'"
play getvcp "echo '$value_line'"
rm -f "$CACHE"; reset_calls

# The argument vectors, and the cache written on the first run.
check "get" '31\n' 0 "$B" get DP-1
expect "get: detect, then getvcp on the block's bus" [ "$(calls)" = "$(printf 'detect|\ngetvcp|10|--bus|6|')" ]
expect "detect output cached byte for byte" [ "$(cat "$CACHE")" = "$(sh "$DDC_DIR/detect.sh")" ]
reset_calls
check "set 150 passes the text unchanged" '150\n' 0 "$B" set DP-1 150
expect "set: fresh cache, setvcp only" [ "$(calls)" = "setvcp|10|150|--bus|6|" ]
reset_calls
check "set 007 is sent as 7" '7\n' 0 "$B" set DP-1 007
expect "set: the value without leading zeros" [ "$(calls)" = "setvcp|10|7|--bus|6|" ]
reset_calls
check "connector of an invalid display block" '-1\n' 0 "$B" get DP-4
check "connector missing from a fresh cache" '-1\n' 0 "$B" get HDMI-A-1
expect "no match: no getvcp, no new detect" [ -z "$(calls)" ]
check "refused percentage runs nothing" '-1\n' 0 "$B" set DP-1 256
expect "refused percentage: no child" [ -z "$(calls)" ]

# A block without an "I2C bus:" line: the display number is the address.
for number in 7 0 255; do
    fresh_cache "$(listing_without_bus "$number" DP-2)"; reset_calls
    check "display number $number" '31\n' 0 "$B" get DP-2
    expect "display number $number: the text $number" [ "$(calls)" = "getvcp|10|--display|$number|" ]
    check "set on display number $number" '20\n' 0 "$B" set DP-2 20
    expect "set on display number $number: the text $number" [ "$(calls)" = "$(printf 'getvcp|10|--display|%s|\nsetvcp|10|20|--display|%s|' "$number" "$number")" ]
done
# Buses past 255, and the first of the block's bus lines.
for bus in 0 300 4294967295; do
    fresh_cache "$(printf 'Display 2\n I2C bus: /dev/i2c-%s\n I2C bus: /dev/i2c-9\n DRM connector: card0-DP-2\n' "$bus")"; reset_calls
    sandbox_drm_connector card0-DP-2 "$bus"
    check "bus $bus" '31\n' 0 "$B" get DP-2
    expect "bus $bus: the text $bus" [ "$(calls)" = "getvcp|10|--bus|$bus|" ]
done

# What a listing may decide: the bus only where the kernel agrees, and,
# where the kernel says nothing, only a listing of this user's or root's.
# Anything else, and the request asks ddcutil afresh; no call ever
# addresses a bus the kernel contradicts.
play detect "printf 'Display 1\n   I2C bus:  /dev/i2c-6\n   DRM connector:           card1-DP-1\nDisplay 2\n   I2C bus:  /dev/i2c-3\n   DRM connector:           card1-DP-5\nDisplay 3\n   DRM connector:           card1-DP-7\n'"
mkdir -p /sys/class/drm/card1-DP-5 /sys/class/drm/card1-DP-7  # a driver that links no bus
lying_listing='Display 1\n   I2C bus:  /dev/i2c-7\n   DRM connector:           card1-DP-1\n'
fresh_cache "$lying_listing"; reset_calls
check "a bus the kernel gives another connector" '31\n' 0 "$B" get DP-1
expect "… is never addressed: a detect, then the kernel's bus" [ "$(calls)" = "$(printf 'detect|\ngetvcp|10|--bus|6|')" ]
expect "… and the new listing replaces it" grep -q 'i2c-6' "$CACHE"
fresh_cache "$lying_listing"; reset_calls
play detect "printf '$lying_listing'"
check "a new detect that the kernel contradicts too" '-1\n' 0 "$B" set DP-1 20
expect "… no call addresses the bus" [ "$(calls)" = "detect|" ]
play detect "printf 'Display 1\n   I2C bus:  /dev/i2c-6\n   DRM connector:           card1-DP-1\nDisplay 2\n   I2C bus:  /dev/i2c-3\n   DRM connector:           card1-DP-5\nDisplay 3\n   DRM connector:           card1-DP-7\n'"
fresh_cache 'Display 2\n   I2C bus:  /dev/i2c-3\n   DRM connector:           card1-DP-5\nDisplay 3\n   DRM connector:           card1-DP-7\n'
reset_calls
check "a silent kernel, this user's listing" '31\n' 0 "$B" get DP-5
check "a block without a bus, this user's listing" '31\n' 0 "$B" get DP-7
expect "… both as listed, no detect" [ "$(calls)" = "$(printf 'getvcp|10|--bus|3|\ngetvcp|10|--display|3|')" ]
if sandbox_real_root && id nobody >/dev/null 2>&1 && command -v setpriv >/dev/null; then
    # Another user's listing, dated far ahead so that it never goes stale,
    # serves no request that the kernel cannot confirm. Root replaces it;
    # a user cannot, in the sticky /tmp, and is answered all the same.
    planted='Display 9\n   I2C bus:  /dev/i2c-3\n   DRM connector:           card1-DP-5\nDisplay 8\n   DRM connector:           card1-DP-7\nDisplay 7\n   I2C bus:  /dev/i2c-6\n   DRM connector:           card1-DP-1\n'
    plant() { fresh_cache "$planted"; chown "$1" "$CACHE"; touch -d '2100-01-01' "$CACHE"; rm -f "$DDC_DIR/calls"; install -m 666 /dev/null "$DDC_DIR/calls"; }
    chmod 1777 /tmp && chmod 755 "$DDC_DIR" && chmod 666 "$DDC_DIR"/*
    as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
    for who in root nobody; do
        run=(); owner=65534
        [ "$who" = root ] || { run=(as_nobody); owner=65533; }
        plant $owner
        check "$who, another user's listing, a silent kernel" '31\n' 0 "${run[@]}" "$B" get DP-5
        expect "$who: … a detect first" [ "$(calls)" = "$(printf 'detect|\ngetvcp|10|--bus|3|')" ]
        if [ "$who" = root ]; then
            expect "root: … and the new listing replaces it" [ "$(stat -c %u "$CACHE")" = 0 ]
        else
            expect "a user: … which cannot replace it" [ "$(stat -c %u "$CACHE")" = 65533 ]
            expect "a user: … nor change it" [ "$(cat "$CACHE")" = "$(printf '%b' "$planted")" ]
        fi
        plant $owner
        check "$who, another user's listing, a block without a bus" '20\n' 0 "${run[@]}" "$B" set DP-7 20
        expect "$who: … a detect first" [ "$(calls)" = "$(printf 'detect|\nsetvcp|10|20|--display|3|')" ]
        plant $owner
        check "$who, another user's listing, a bus the kernel confirms" '31\n' 0 "${run[@]}" "$B" get DP-1
        expect "$who: … taken as listed" [ "$(calls)" = "getvcp|10|--bus|6|" ]
    done
    chmod 755 /tmp
fi
# Value parsing after "current value = ".
fresh_cache "$(listing 1 DP-1)"
value_case() {
    play getvcp "$2"
    check "value: $1" "$3\n" 0 "$B" get DP-1
}
# The table that doctor_agreement.sh takes as well (tests/e2e/value_cases.sh).
for_each_value_case value_case
# Our SIGPIPE handler is not passed on (a caller's SIG_IGN would be, so the
# caller here has the default).
play getvcp "ignored=\$(awk '/^SigIgn/ {print \$2}' /proc/\$\$/status); if [ \$(( 0x\$ignored & 0x1000 )) -eq 0 ]; then echo '$value_line'; fi"
check "value: default SIGPIPE disposition" '31\n' 0 env --default-signal=PIPE "$B" get DP-1
play setvcp 'exit 1'
check "set: non-zero exit" '-1\n' 0 "$B" set DP-1 50
play setvcp 'echo oops >&2; exit 0'
check "set: output not looked at" '50\n' 0 "$B" set DP-1 50
rm -f "$DDC_DIR/setvcp.sh"

# The output limits: 512 bytes of standard output for getvcp, 64 KiB of
# standard error (ddcutil's warnings) for every run (the table above tries
# exactly the limit, and one byte more).
play getvcp "echo \$\$ >\"\$DDC_DIR/pid\"; printf 'current value = 9, %494s' x; exec sleep 30"
start=$(date +%s)
timeout 20 $TRACE -f -qq -e trace=kill,wait4 -o "$WORK/limit.trace" "$B" get DP-1 >"$WORK/limit.out"
expect "over the limit: the failure marker" [ "$(cat "$WORK/limit.out")" = "-1" ]
expect "over the limit: no waiting for the child" [ $(($(date +%s) - start)) -lt 10 ]
pid=$(cat "$DDC_DIR/pid")
expect "over the limit: the child gets SIGTERM" grep -qE "^([0-9]+ +)?kill\($pid, SIGTERM\b.*= 0" "$WORK/limit.trace"
expect "over the limit: the child is reaped" grep -qE "^([0-9]+ +)?(wait4\($pid,|<\.\.\. wait4 resumed>).*= $pid$" "$WORK/limit.trace"
expect "over the limit: the child is gone" bash -c "! kill -0 $pid 2>/dev/null"
# A child that is stopped when we give up on it does not act on SIGTERM
# until it runs again: it is continued, so that the wait for it ends.
play getvcp "echo \$\$ >\"\$DDC_DIR/pid\"; (sleep 0.5; head -c 600 /dev/zero) & kill -STOP \$\$"
check "over the limit while stopped" '-1\n' 0 timeout 20 "$B" get DP-1
expect "over the limit while stopped: the child is gone" bash -c "! kill -0 $(cat "$DDC_DIR/pid") 2>/dev/null"
# A child that has been reaped is never signalled: its id may be another
# process's by now.
play getvcp "echo '$value_line'"
timeout 20 $TRACE -f -qq -e trace=kill -o "$WORK/nokill.trace" "$B" get DP-1 >/dev/null
expect "a normal run signals nobody" [ -z "$(grep -E '^([0-9]+ +)?kill\(' "$WORK/nokill.trace")" ]
# A stream that has ended is never polled again: it would answer at once,
# every time, and the wait for the other stream would spin. Here standard
# output ends with the value and standard error stays open for 0.5 s.
play getvcp "echo '$value_line'; exec >&-; sleep 0.5"
timeout 20 $TRACE -qq -e trace=poll -o "$WORK/poll.trace" "$B" get DP-1 >"$WORK/poll.out"
polls=$(grep -c '^poll(' "$WORK/poll.trace")
expect "one stream ended early: the answer" [ "$(cat "$WORK/poll.out")" = 31 ]
expect "one stream ended early: a few polls, not a spin ($polls)" [ "$polls" -ge 1 -a "$polls" -le 6 ]
play getvcp "echo '$value_line'"

# Descriptors: the child sees /dev/null and the two pipes on 0, 1 and 2,
# and nothing else, even when our caller closed them or leaked others.
play getvcp "ls -l /proc/self/fd >\"\$DDC_DIR/fds\"; echo '$value_line'"
fds_shape() { sed -nE 's/.* ([0-9]+) -> (.*)/\1 \2/p' "$DDC_DIR/fds" | sed -E 's/pipe:\[[0-9]+\]/pipe/; s|/proc/[0-9]+/fd|listing|' | tr '\n' ';'; }
# Descriptor 3 is leaked here on purpose, whatever the test runner leaves open.
check "descriptors: leaked ones do not reach the child" '31\n' 0 sh -c 'exec 3</dev/null 5</dev/null 7>/dev/null; "$0" get DP-1' "$B"
expect "descriptors: only 0, 1 and 2" [ "$(fds_shape)" = "0 /dev/null;1 $DDC_DIR/fds;2 pipe;3 listing;" ]
sh -c '"$0" get DP-1 <&- >&- 2>&-' "$B"
expect "descriptors: with 0, 1 and 2 closed" [ "$(fds_shape)" = "0 /dev/null;1 $DDC_DIR/fds;2 pipe;3 listing;" ]
play getvcp "ls -l /proc/self/fd >&2; echo '$value_line'"
check "descriptors: standard input closed" '31\n' 0 sh -c '"$0" get DP-1 <&-' "$B"
play getvcp "echo '$value_line'"

# The caller's signal state: whatever our caller left ignored or blocked,
# the answers stay the same and a child we give up on still ends.
rm -f "$CACHE"; reset_calls
check "SIGCHLD ignored: detect, cache and getvcp" '31\n' 0 env --ignore-signal=CHLD "$B" get DP-1
expect "SIGCHLD ignored: both children ran" [ "$(calls)" = "$(printf 'detect|\ngetvcp|10|--bus|6|')" ]
expect "SIGCHLD ignored: the cache was written" [ "$(cat "$CACHE")" = "$(sh "$DDC_DIR/detect.sh")" ]
# dash clears the signal mask when it starts, so the masks are read by a
# stand-in that is an awk program.
mkdir -p "$WORK/awkbin"
cat >"$WORK/awkbin/ddcutil" <<'EOT'
#!/usr/bin/awk -f
BEGIN {
    while ((getline line < "/proc/self/status") > 0) {
        split(line, field, "\t")
        if (field[1] == "SigIgn:" || field[1] == "SigBlk:") print field[2] > (ENVIRON["DDC_DIR"] "/" field[1])
    }
    print "VCP code 0x10 (Brightness): current value =    31, max value =   100"
}
EOT
chmod 755 "$WORK/awkbin/ddcutil"
check "signals ignored and blocked by the caller" '31\n' 0 \
    env --ignore-signal=TERM,INT,HUP --block-signal=TERM,USR1 PATH="$WORK/awkbin:/usr/bin:/bin" "$B" get DP-1
term=$((1 << 14)) int=$((1 << 1)) hup=1 usr1=$((1 << 9))
ignored=$((0x$(cat "$DDC_DIR/SigIgn:"))) blocked=$((0x$(cat "$DDC_DIR/SigBlk:")))
expect "the child's SIGTERM is neither ignored nor blocked" [ $((ignored & term)) -eq 0 -a $((blocked & term)) -eq 0 ]
expect "the caller's other ignored signals reach the child" [ $((ignored & (int | hup))) -eq $((int | hup)) ]
expect "the caller's other blocked signals reach the child" [ $((blocked & usr1)) -eq $usr1 ]
# A child over the limit that would sleep on: SIGTERM must end it although
# our caller ignores or blocks the signal.
play getvcp "echo \$\$ >\"\$DDC_DIR/pid\"; printf 'current value = 9, %494s' x; exec sleep 30"
for disposition in --ignore-signal=TERM --block-signal=TERM; do
    rm -f "$DDC_DIR/pid"
    start=$(date +%s%N)
    check "over the limit, caller with $disposition" '-1\n' 0 timeout 20 env "$disposition" "$B" get DP-1
    elapsed=$((($(date +%s%N) - start) / 1000000))
    # Well under the 30 s the child would sleep, with room for a slow machine.
    expect "… ends at once ($elapsed ms)" [ "$elapsed" -lt 10000 ]
    expect "… the child ran, and is gone" bash -c "[ -s '$DDC_DIR/pid' ] && ! kill -0 \$(cat '$DDC_DIR/pid') 2>/dev/null"
done
# A child that ignores SIGTERM itself and floods: closing our ends of the
# pipes first gives it EPIPE, so it cannot block us on a full pipe.
play getvcp "echo \$\$ >\"\$DDC_DIR/pid\"; trap '' TERM; exec yes"
rm -f "$DDC_DIR/pid"
start=$(date +%s%N)
check "flooding child that ignores SIGTERM" '-1\n' 0 timeout 20 "$B" get DP-1
elapsed=$((($(date +%s%N) - start) / 1000000))
expect "… ends at once ($elapsed ms)" [ "$elapsed" -lt 10000 ]
expect "… the child ran, and is gone" bash -c "[ -s '$DDC_DIR/pid' ] && ! kill -0 \$(cat '$DDC_DIR/pid') 2>/dev/null"
play getvcp "echo '$value_line'"

# Without close_range (refused, as on older kernels), glibc closes the
# descriptors through /proc/self/fd: still only 0, 1 and 2 reach the child,
# also one above the soft limit of descriptors.
if ! sanitized; then
    play getvcp "ls -l /proc/self/fd >\"\$DDC_DIR/fds\"; echo '$value_line'"
    check "close_range refused" '31\n' 0 bash -c 'exec 3</dev/null 5</dev/null 900</dev/null; ulimit -Sn 64; exec "$@"' - \
        $TRACE -f -qq -o /dev/null -e trace=close_range -e inject=close_range:error=ENOSYS "$B" get DP-1
    expect "close_range refused: only 0, 1 and 2" [ "$(fds_shape)" = "0 /dev/null;1 $DDC_DIR/fds;2 pipe;3 listing;" ]
    play getvcp "echo '$value_line'"
fi

# The search through PATH.
check "PATH unset" '-1\n' 0 env -u PATH $TRACE -f -qq -e trace=execve,access -o "$WORK/unset.trace" "$B" get DP-1
# The default list in order, up to the first candidate that exists (where
# ddcutil is installed, /bin//ddcutil may already be it). A candidate that
# does not exist is looked at with access, one that does is executed.
expected_tries=''
for candidate in /usr/local/bin/ddcutil /bin//ddcutil /usr/bin/ddcutil; do
    expected_tries+="\"$candidate\" "
    [ -x "$candidate" ] && break
done
expect "PATH unset: the default list in order" \
    [ "$(grep -oE '(execve|access)\("[^"]*ddcutil"' "$WORK/unset.trace" | grep -oE '"[^"]*"' | uniq | tr '\n' ' ')" = "$expected_tries" ]
for empty in '' ':' '::'; do
    check "PATH '$empty'" '-1\n' 0 env PATH="$empty" $TRACE -f -qq -e trace=execve,access -o "$WORK/empty.trace" "$B" get DP-1
    expect "PATH '$empty': nothing tried" [ -z "$(grep ddcutil "$WORK/empty.trace")" ]
done
mkdir -p "$WORK/noexec" "$WORK/nothing"
printf '#!/bin/sh\necho "current value = 77, x"\n' >"$WORK/noexec/ddcutil" && chmod 644 "$WORK/noexec/ddcutil"
check "non-executable first, real one later" '31\n' 0 env PATH="::$WORK/noexec:$WORK/nothing:$WORK/bin" "$B" get DP-1
check "non-executable and absent elsewhere" '-1\n' 0 env PATH="$WORK/noexec:$WORK/nothing" "$B" get DP-1
check "no ddcutil in any directory of PATH" '-1\n' 0 env PATH="$WORK/nothing" "$B" get DP-1

# The detect cache: freshness by the file's time.
play getvcp "echo '$value_line'"
# The clock moves on while a case runs: a case counts only when no second
# boundary passed between setting the time and brightness's end (else it
# is run again), so that "3600 s old" is really 3600 s old when read.
age_case() {  # age_case NAME AGE_IN_SECONDS DETECT_EXPECTED
    local attempt before after
    for attempt in 1 2 3 4 5; do
        fresh_cache "$(listing 1 DP-1)"
        reset_calls
        before=$(date +%s)
        touch -d "@$((before - $2))" "$CACHE"
        "$B" get DP-1 >"$WORK/age.out" 2>&1
        after=$(date +%s)
        [ "$before" = "$after" ] && break
    done
    expect "cache $1: the answer" [ "$(cat "$WORK/age.out")" = 31 ]
    expect "cache $1: detect run? $3" [ "$(grep -c '^detect|$' "$DDC_DIR/calls")" = "$3" ]
}
now=$(date +%s)
age_case "3600 s old is fresh" 3600 0
age_case "3601 s old is stale" 3601 1
expect "stale cache rewritten" [ "$(cat "$CACHE")" = "$(sh "$DDC_DIR/detect.sh")" ]
age_case "in the future is fresh" -86400 0

# The listing's limit, 65536 bytes (about 170 displays), for the cache and
# for the detect run: the display at the very end is found.
head -c 65536 /dev/zero | tr '\0' ' ' >"$WORK/65536" &&
    listing_without_bus 3 DP-1 |
    dd of="$WORK/65536" bs=1 seek=$((65536 - $(listing_without_bus 3 DP-1 | wc -c))) conv=notrunc status=none
cp "$WORK/65536" "$CACHE"; reset_calls
check "fresh cache of 65536 bytes is read" '31\n' 0 "$B" get DP-1
expect "65536 bytes: no detect" [ "$(calls)" = "getvcp|10|--display|3|" ]
printf ' ' >>"$CACHE"; reset_calls
check "fresh cache of 65537 bytes fails" '-1\n' 0 "$B" get DP-1
expect "65537 bytes: nothing run" [ -z "$(calls)" ]
: >"$CACHE"; reset_calls
check "fresh empty cache: no match" '-1\n' 0 "$B" get DP-1
expect "empty cache: no detect" [ -z "$(calls)" ]

# A failing detect leaves an older cache untouched and is not cached.
fresh_cache "$(listing 1 DP-1)"; touch -d "@$((now - 7200))" "$CACHE"
before=$(stat -c '%Y %s' "$CACHE")
play detect "echo 'Display 9'; exit 1"
check "detect fails: marker" '-1\n' 0 "$B" get DP-1
expect "detect fails: old cache untouched" [ "$(stat -c '%Y %s' "$CACHE")" = "$before" ]
play detect "printf '%65537s' x"
check "detect over 65536 bytes" '-1\n' 0 "$B" get DP-1
expect "detect over the limit: old cache untouched" [ "$(stat -c '%Y %s' "$CACHE")" = "$before" ]
play detect "cat '$WORK/65536'"
check "detect of exactly 65536 bytes, the last display found" '31\n' 0 "$B" get DP-1
expect "65536-byte detect output cached" cmp -s "$CACHE" "$WORK/65536"
rm -f "$CACHE"
play detect 'printf "Display 2\n DRM connector: card0-HDMI-A-1\n"'
check "no match is cached too" '-1\n' 0 "$B" get DP-1
reset_calls
check "no match, next run" '-1\n' 0 "$B" get DP-1
expect "no match: no second detect" [ -z "$(calls)" ]
rm -f "$CACHE"
play detect ':'
check "empty detect output" '-1\n' 0 "$B" get DP-1
expect "empty detect output cached" [ -f "$CACHE" -a ! -s "$CACHE" ]

# Safe forms: links and FIFOs at the cache name, the file's mode, a file
# of another user, and many runs at once.
play detect "printf 'Display 1\n   DRM connector:           card1-DP-1\n'"
rm -f "$CACHE"; printf 'Display 5\n DRM connector: card0-DP-1\n' >"$WORK/planted"
ln -s "$WORK/planted" "$CACHE"; reset_calls
check "link at the cache name is not followed" '31\n' 0 "$B" get DP-1
expect "link: detect ran" [ "$(head -n1 "$DDC_DIR/calls")" = "detect|" ]
expect "link: its target untouched" [ "$(cat "$WORK/planted")" = "$(printf 'Display 5\n DRM connector: card0-DP-1')" ]
expect "link replaced by a regular file" [ -f "$CACHE" -a ! -L "$CACHE" ]
rm -f "$CACHE" && mkfifo "$CACHE"
check "FIFO at the cache name does not block" '31\n' 0 timeout 10 "$B" get DP-1
expect "FIFO replaced by a regular file" [ -f "$CACHE" -a ! -p "$CACHE" ]
rm -f "$CACHE"
(umask 000 && "$B" get DP-1 >/dev/null)
expect "cache mode 0666 before the umask" [ "$(stat -c '%a' "$CACHE")" = 666 ]
rm -f "$CACHE"
(umask 022 && "$B" get DP-1 >/dev/null)
expect "cache mode under umask 022" [ "$(stat -c '%a' "$CACHE")" = 644 ]
if id nobody >/dev/null 2>&1 && command -v setpriv >/dev/null; then
    chmod 1777 /tmp && chmod 755 "$DDC_DIR" && chmod 666 "$DDC_DIR"/*
    rm -f "$CACHE" && printf 'Display 1\n DRM connector: card1-DP-1\n' >"$CACHE" && touch -d "@$((now - 7200))" "$CACHE"
    check "another user's stale cache" '-1\n' 0 setpriv --reuid=nobody --regid=nogroup --clear-groups "$B" get DP-1
    expect "another user's cache untouched" [ "$(stat -c '%U %Y' "$CACHE")" = "root $((now - 7200))" ]
    expect "no temporary file left behind" [ -z "$(ls -A /tmp | grep -F 'ddcutil_detect_cache.txt.')" ]
fi
rm -f "$CACHE"; touch -d "@$((now - 7200))" "$WORK/old"
play detect "sleep 0.1; printf 'Display 1\n   DRM connector:           card1-DP-1\n'"
printf 'x\n' >"$CACHE" && touch -d "@$((now - 7200))" "$CACHE"
for i in $(seq 1 20); do "$B" get DP-1 >"$WORK/many.$i" & done
wait
expect "many runs at once all answer" [ "$(cat "$WORK"/many.* | sort | uniq -c | tr -s ' ')" = " 20 31" ]
expect "many runs at once leave a whole listing" [ "$(cat "$CACHE")" = "$(printf 'Display 1\n   DRM connector:           card1-DP-1')" ]
expect "many runs at once: no temporary files" [ -z "$(ls -A /tmp | grep -F 'ddcutil_detect_cache.txt.')" ]

# The real ddcutil, where it is installed, on a machine without monitors.
if [ -x /usr/bin/ddcutil ]; then
    rm -f "$CACHE"
    check "real ddcutil: no monitor" '-1\n' 0 env PATH=/usr/bin:/bin "$B" get DP-1
    status=0
    /usr/bin/ddcutil detect >"$WORK/real.out" 2>/dev/null || status=$?
    if [ "$status" -eq 0 ]; then
        expect "real ddcutil: cache holds what detect printed" cmp -s "$CACHE" "$WORK/real.out"
    else
        expect "real ddcutil: failing detect is not cached" [ ! -e "$CACHE" ]
    fi
fi

finish
