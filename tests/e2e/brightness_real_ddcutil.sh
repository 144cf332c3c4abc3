#!/usr/bin/env bash
# brightness through the real, unmodified ddcutil, on simulated DDC/CI
# monitors (scripts/lib/ddc_simulation.sh): what ddcutil really prints and
# accepts, not what a stand-in plays.
. "$(dirname "$0")/lib.sh"
B=$BIN_DIR/brightness
CACHE=/tmp/ddcutil_detect_cache.txt
: "${DDC_SIMULATION_LIBRARY:?DDC_SIMULATION_LIBRARY must name the built simulated_monitors.so}"
. "$SOURCE_DIR/scripts/lib/ddc_simulation.sh"
if ! ddc_simulation_possible 2>&1; then
    echo "SKIP: the simulated monitors cannot run here (above)"
    exit 77
fi
if ! ddc_simulation_start "$DDC_SIMULATION_LIBRARY"; then
    echo "SKIP: the simulated /dev and /sys cannot be mounted in this namespace"
    exit 77
fi
ddc_simulation_sleep_divisor 100
# A laptop: its panel on eDP-1 (ddcutil lists it as an invalid display),
# two monitors behind it, one without DDC/CI, an empty connector, and a
# monitor on a second card.
ddc_simulation_panel 2 card0-eDP-1 intel_backlight 48000 96000
ddc_simulation_monitor 5 card0-DP-1 brightness 31 max 100
ddc_simulation_monitor 6 card0-DP-2 ddc 0
ddc_simulation_monitor 7 card0-HDMI-A-1 edid 0
ddc_simulation_monitor 8 card1-HDMI-A-2 brightness 70 max 80
export PATH=/usr/bin:/bin
calls() { cat "$DDC_SIMULATION_DIR/calls" 2>/dev/null; }
reset_calls() { rm -f "$DDC_SIMULATION_DIR/calls"; }
value_of() { sed -n 's/^brightness //p' "$DDC_SIMULATION_DIR/i2c-$1"; }

rm -f "$CACHE"; reset_calls
check "get DP-1" '31\n' 0 "$B" get DP-1
expect "get DP-1: detect, then getvcp of display 1" [ "$(calls)" = "$(printf 'detect\ngetvcp 10 --display 1')" ]
ddcutil detect >"$WORK/detect.out" 2>/dev/null
expect "the cache is what ddcutil detect prints, byte for byte" cmp -s "$CACHE" "$WORK/detect.out"
reset_calls
check "get HDMI-A-2 on the second card" '70\n' 0 "$B" get HDMI-A-2
expect "a fresh cache: no second detect" [ "$(calls)" = "getvcp 10 --display 2" ]
check "set DP-1" '64\n' 0 "$B" set DP-1 64
expect "set DP-1: the monitor holds 64" [ "$(value_of 5)" = 64 ]
check "get DP-1 after the set" '64\n' 0 "$B" get DP-1
check "set HDMI-A-2" '5\n' 0 "$B" set HDMI-A-2 5
check "get HDMI-A-2 after the set" '5\n' 0 "$B" get HDMI-A-2
check "a value the monitor refuses (above its maximum)" '-1\n' 0 "$B" set HDMI-A-2 81
expect "refused: the value stays" [ "$(value_of 8)" = 5 ]
check "the panel, through its backlight" '50\n' 0 "$B" get eDP-1
check "set the panel" '25\n' 0 "$B" set eDP-1 25
expect "the panel's raw value" [ "$(cat /sys/class/backlight/intel_backlight/brightness)" = 24000 ]
reset_calls
check "a monitor without DDC/CI" '-1\n' 0 "$B" get DP-2
check "nothing connected" '-1\n' 0 "$B" get HDMI-A-1
check "an unknown connector" '-1\n' 0 "$B" get DP-9
expect "none of them ran ddcutil: not in the listing" [ -z "$(calls)" ]
# The default search list finds /bin//ddcutil; the environment that
# reaches ddcutil is whatever ours is, even none at all.
rm -f "$CACHE"; reset_calls
check "PATH unset" '31\n' 0 env -u PATH "$B" set DP-1 31
expect "PATH unset: detect and setvcp ran" [ "$(calls)" = "$(printf 'detect\nsetvcp 10 31 --display 1')" ]
rm -f "$CACHE"
check "an empty environment" '31\n' 0 env -i "$B" get DP-1
expect "an empty environment: the cache is what detect prints" cmp -s "$CACHE" "$WORK/detect.out"

finish
