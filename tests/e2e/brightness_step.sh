#!/usr/bin/env bash
# contrib/brightness-step, the key-step wrapper, with this build's brightness:
# the step and its limits, a -1 that sets nothing, and a held key whose many
# presses at once run one step and drop the rest.
. "$(dirname "$0")/lib.sh"
STEP=$SOURCE_DIR/contrib/brightness-step
PANEL=/sys/class/backlight/intel_backlight/brightness

# A panel on eDP-1 (max 96000) and a monitor on DP-1 played by the stand-in,
# whose getvcp takes a second, as long as a real DDC/CI exchange or longer.
sandbox_backlight intel_backlight ../../card0-eDP-1 '48000\n' '96000\n'
use_ddcutil_stand_in
export PATH="$BIN_DIR:$PATH" XDG_RUNTIME_DIR=$WORK/runtime
mkdir -p "$XDG_RUNTIME_DIR"
printf 60 >"$DDC_DIR/level"
play detect "printf 'Display 1\n   I2C bus:  /dev/i2c-6\n   DRM connector:           card1-DP-1\n'"
play getvcp 'sleep 1; printf "VCP code 0x10 (Brightness                    ): current value = %5s, max value =   100\n" "$(cat "$DDC_DIR/level")"'
play setvcp 'printf "%s" "$3" >"$DDC_DIR/level"'
setvcp_count() { grep -c '^setvcp|' "$DDC_DIR/calls" 2>/dev/null; }

# raw value before | arguments | printed | raw value after
while IFS='|' read -r before arguments printed after; do
    printf '%s' "$before" >"$PANEL"
    # shellcheck disable=SC2086
    check "panel at $before: step $arguments" "$printed\n" 0 "$STEP" eDP-1 $arguments
    # A plain file, unlike the kernel's: a shorter value leaves the old tail.
    expect "panel at $before: step $arguments leaves $after" [ "$(head -c ${#after} "$PANEL")" = "$after" ]
done <<'EOT'
48000|+5|55|52800
48000|-10|40|38400
2880|-5|1|960
2880|-5 0|0|0
11520|-5 10|10|9600
94080|+5|100|96000
96000|+1|100|96000
EOT

# A get that answers -1 prints -1 and sets nothing, even where a set would
# work: a monitor that does not answer getvcp, a panel value that is no number.
rm -f "$DDC_DIR/calls"
play getvcp 'echo "no answer"'
check "a monitor whose get answers -1" '-1\n' 0 "$STEP" DP-1 +5
expect "get -1: no setvcp" [ "$(setvcp_count)" = 0 ]
printf 'x\n' >"$PANEL"
check "a panel whose get answers -1" '-1\n' 0 "$STEP" eDP-1 -5
expect "get -1: the panel keeps its value" [ "$(cat "$PANEL")" = x ]
check "an unknown display" '-1\n' 0 "$STEP" HDMI-A-9 +5
play getvcp 'sleep 1; printf "VCP code 0x10 (Brightness                    ): current value = %5s, max value =   100\n" "$(cat "$DDC_DIR/level")"'

# A held key: ten presses at once, while the first step waits for the
# monitor; one step runs, nine are dropped without a word.
rm -f "$DDC_DIR/calls"
for press in 0 1 2 3 4 5 6 7 8 9; do
    "$STEP" DP-1 +5 >"$WORK/press$press.out" 2>"$WORK/press$press.err" &
done
statuses=()
for job in $(jobs -p); do wait "$job"; statuses+=($?); done
expect "held key: every press ends with status 0" [ "${statuses[*]}" = "0 0 0 0 0 0 0 0 0 0" ]
expect "held key: one step printed 65, the others nothing" [ "$(cat "$WORK"/press*.out)" = 65 ]
expect "held key: nothing on standard error" [ -z "$(cat "$WORK"/press*.err)" ]
expect "held key: one setvcp" [ "$(setvcp_count)" = 1 ]
expect "held key: the monitor holds 65" [ "$(cat "$DDC_DIR/level")" = 65 ]
check "the next press after the step runs again" '70\n' 0 "$STEP" DP-1 +5

# The lock is per display: a panel step is not held up by a monitor's.
"$STEP" DP-1 -5 >/dev/null &
sleep 0.3
printf 48000 >"$PANEL"
check "panel step while a monitor step runs" '55\n' 0 "$STEP" eDP-1 +5
wait

EXPECT_STDERR='usage: brightness-step CONNECTOR DELTA [FLOOR]   (e.g. brightness-step eDP-1 +5)\n'
while read -r arguments; do
    # shellcheck disable=SC2086
    check "refused arguments: $arguments" '' 2 "$STEP" $arguments
done <<'EOT'
eDP-1
eDP-1 five
eDP-1 +5x
eDP-1 + 
eDP-1 +5 -1
eDP-1 +5 1 2
EOT
unset EXPECT_STDERR
expect "refused arguments leave the panel alone" [ "$(head -c 5 "$PANEL")" = 52800 ]

finish
