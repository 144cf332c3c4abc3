#!/usr/bin/env bash
# brightness for internal panels, end to end: dispatch, device matching,
# arithmetic, the bytes written, and the failures of standard output.
. "$(dirname "$0")/lib.sh"
B=$BIN_DIR/brightness

# No backlight class at all.
check "no class directory" '-1\n' 0 "$B" get eDP-1

panel_fixture_devices

# Dispatch and arguments.
check "no arguments" '-1\n' 0 "$B"
check "only program name" '-1\n' 0 env -- "$B"
check "get without connector" '-1\n' 0 "$B" get
check "set with only a connector" '-1\n' 0 "$B" set eDP-1
check "command in capitals" '-1\n' 0 "$B" GET eDP-1
check "command in mixed case" '-1\n' 0 "$B" Set eDP-1 50
check "unknown command" '-1\n' 0 "$B" toggle eDP-1
check "extra arguments ignored" '49\n' 0 "$B" get eDP-1 extra words
check "get by device link" '49\n' 0 "$B" get eDP-1
check "LVDS prefix, target continues after connector" '50\n' 0 "$B" get LVDS-1
check "card without digits" '0\n' 0 "$B" get eDP-9
check "only the first card counts" '-1\n' 0 "$B" get eDP-7
check "prefix of a longer connector" '-1\n' 0 "$B" get eDP-1x
check "connector matched only whole" '100\n' 0 "$B" get eDP-10
check "lower-case name is a monitor" '-1\n' 0 "$B" get edp-1
check "bare prefix goes to the panel path" '-1\n' 0 "$B" get eDP
check "entry that is not a link" '-1\n' 0 "$B" get eDP-8
check "value with a trailing blank" '-1\n' 0 "$B" get eDP-3
check "maximum of zero" '-1\n' 0 "$B" get eDP-4
check "percentage beyond 8 bits" '-1\n' 0 "$B" get eDP-5
check "product beyond 32 bits" '100\n' 0 "$B" get eDP-6
check "exactly 2.55 times the maximum" '255\n' 0 "$B" get eDP-12

# set: the value the attribute holds afterwards. The attributes behave as
# sysfs's (sandbox_backlight_device): each write(2) replaces the value, and
# one above the maximum is refused. Each case starts from 200 (of 255).
dev=/sys/class/.devices/intel_backlight
set_case() {
    local name=$1 percent=$2 answer=$3 holds=$4
    printf 200 >"$dev/brightness"
    check "set $name: answer" "$answer" 0 "$B" set eDP-1 "$percent"
    expect "set $name: the panel holds $holds" [ "$(cat "$dev/brightness")" = "$holds" ]
}
set_case "50 of 255" 50 '50\n' 127
set_case "leading zeros" 007 '7\n' 17
set_case "plus sign" +5 '5\n' 12
set_case "underscore" 1_0 '10\n' 25
set_case "minus zero" -0 '0\n' 0
set_case "hundred" 100 '100\n' 255
# 382 of 255: written as it is, and the kernel refuses it.
set_case "above hundred" 150 '-1\n' 200
for refused in 256 -1 '5%' ' 5' '5 ' '' _5 5_; do
    set_case "refused '$refused'" "$refused" '-1\n' 200
done
# Down in steps, as keys go: each value replaces the one before, whatever
# its length.
for step in "100:100:255" "10:9:25" "1:0:2"; do
    IFS=: read -r percent got raw <<<"$step"
    check "step down to $percent: answer" "$percent\n" 0 "$B" set eDP-1 "$percent"
    check "step down to $percent: get" "$got\n" 0 "$B" get eDP-1
    expect "step down to $percent: the panel holds $raw" [ "$(cat "$dev/brightness")" = "$raw" ]
done
printf '127\n' >"$dev/brightness"
check "get after set 50 of 255" '49\n' 0 "$B" get eDP-1
check "set on a missing device" '-1\n' 0 "$B" set eDP-2 50
check "set on a maximum that is not a number" '-1\n' 0 "$B" set eDP-11 50
check "set on a maximum of zero" '-1\n' 0 "$B" set eDP-4 50
expect "maximum of zero: nothing written" [ "$(cat /sys/class/.devices/zero_max/brightness)" = 40 ]
# Root may write whatever the mode says: the refusal is checked as another
# user (where only one user is mapped, as in a user namespace, it cannot be).
if id nobody >/dev/null 2>&1 && command -v setpriv >/dev/null && setpriv --reuid=nobody --regid=nogroup --clear-groups true 2>/dev/null; then
    before=$(cat "$dev/brightness")
    check "set refused by the file" '-1\n' 0 setpriv --reuid=nobody --regid=nogroup --clear-groups "$B" set eDP-1 50
    expect "refused: the value stays" [ "$(cat "$dev/brightness")" = "$before" ]
    check "get needs no write access" '49\n' 0 setpriv --reuid=nobody --regid=nogroup --clear-groups "$B" get eDP-1
else
    echo "note: no second user here; the refusal by the file is not checked"
fi

# A refused percentage touches nothing: no file is even opened.
$TRACE -f -qq -e trace=openat,readlinkat,execve -o "$WORK/refused.trace" "$B" set eDP-1 256 >/dev/null
expect "refused percentage opens nothing" [ -z "$(grep -E '/sys|readlinkat' "$WORK/refused.trace")" ]

# Standard output and error failures.
EXPECT_STDERR='error: NoSpaceLeft\n' check "stdout on /dev/full" '' 1 sh -c '"$0" get eDP-1 >/dev/full' "$B"
EXPECT_STDERR='error: NoSpaceLeft\n' check "marker on /dev/full" '' 1 sh -c '"$0" >/dev/full' "$B"
( sleep 0.3; "$B" get eDP-1 2>"$WORK/pipe.err"; echo $? >"$WORK/pipe.status" ) | true
wait
expect "broken pipe: status 1, not killed by SIGPIPE" [ "$(cat "$WORK/pipe.status")" = 1 ]
expect "broken pipe: error line" [ "$(cat "$WORK/pipe.err")" = "error: BrokenPipe" ]
check "stderr closed, failure still status 1" '' 1 sh -c '"$0" get eDP-1 >/dev/full 2>&-' "$B"
check "stderr closed, answer unchanged" '49\n' 0 sh -c '"$0" get eDP-1 2>&-' "$B"

# System-call contract: close-on-exec everywhere, one read of at most 32
# bytes per value file, the attribute opened write-only without create or
# truncate, the digits in one write without a line feed.
$TRACE -qq -e trace=openat,read,write -o "$WORK/get.trace" "$B" get eDP-1 >/dev/null
expect "get: every open is close-on-exec" [ -z "$(grep openat "$WORK/get.trace" | grep -v O_CLOEXEC)" ]
expect "get: value files opened read-only" \
    [ "$(grep -cE 'openat\(AT_FDCWD, "/sys/class/backlight/intel_backlight/(max_)?brightness", O_RDONLY\|O_CLOEXEC\)' "$WORK/get.trace")" = 2 ]
expect "get: one read of 32 bytes per value file" [ "$(grep -cE '^read\([0-9]+, "[0-9]+\\n", 32\) *= ' "$WORK/get.trace")" = 2 ]
sanitized || expect "get: no other read" [ "$(grep -c '^read(' "$WORK/get.trace")" = 2 ]
$TRACE -qq -e trace=openat,read,write -o "$WORK/set.trace" "$B" set eDP-1 50 >/dev/null
expect "set: brightness opened write-only, no create or truncate" \
    grep -qE 'openat\(AT_FDCWD, "/sys/class/backlight/intel_backlight/brightness", O_WRONLY\|O_CLOEXEC\) *= ' "$WORK/set.trace"
expect "set: max_brightness read once, 32 bytes" [ "$(grep -cE '^read\([0-9]+, "255\\n", 32\)' "$WORK/set.trace")" = 1 ]
expect "set: the digits in one write" grep -qE '^write\([0-9]+, "127", 3\) *= 3' "$WORK/set.trace"
expect "set: answer written as digits then line feed" \
    [ "$(grep -cE '^write\(1, "(50|\\n)", [12]\)' "$WORK/set.trace")" = 2 ]
$TRACE -qq -e trace=write -o "$WORK/marker.trace" "$B" >/dev/null
expect "failure marker in one write" grep -qE '^write\(1, "-1\\n", 3\) *= 3' "$WORK/marker.trace"

finish
