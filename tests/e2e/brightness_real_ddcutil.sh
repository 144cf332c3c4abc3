#!/usr/bin/env bash
# brightness through the real, unmodified ddcutil, on simulated DDC/CI
# monitors (scripts/lib/ddc_simulation.sh): what ddcutil really prints and
# accepts, not what a stand-in plays.
# Usage: brightness_real_ddcutil.sh machine|debian-13
#   machine     this machine's /usr/bin/ddcutil (Debian 12: 1.4.1)
#   debian-13   Debian 13's ddcutil 2.2.0, from the root that
#               scripts/lib/ddcutil_root.sh makes once (or finds made)
# The cases are the same for both; where the answer depends on the
# version, the case says so.
. "$(dirname "$0")/lib.sh"
B=$BIN_DIR/brightness
CACHE=/tmp/ddcutil_detect_cache.txt
: "${DDC_SIMULATION_LIBRARY:?DDC_SIMULATION_LIBRARY must name the built simulated_monitors.so}"
. "$SOURCE_DIR/scripts/lib/ddc_simulation.sh"
if ! ddc_simulation_possible 2>&1; then
    echo "SKIP: the simulated monitors cannot run here (above)"
    exit 77
fi
root=
case ${1:-} in
    machine) ;;
    debian-13)
        if ! root=$(ddcutil_root_make debian-13 2>&1 >"$WORK/root"); then
            printf '%s\n' "$root"
            echo "SKIP: no Debian 13 root with ddcutil 2 (above): the ddcutil 2 cases cannot run"
            exit 77
        fi
        root=$(cat "$WORK/root")
        ;;
    *) echo "usage: $0 machine|debian-13" >&2; exit 2 ;;
esac
if ! ddc_simulation_start "$DDC_SIMULATION_LIBRARY" "$root"; then
    echo "SKIP: the simulated /dev and /sys cannot be mounted in this namespace"
    exit 77
fi
ddc_simulation_sleep_divisor 100
export PATH=/usr/bin:/bin
# Neither this machine's ddcutilrc nor its ~/.cache/ddcutil.
export HOME=$WORK/home
mkdir -p "$HOME"
version=$(ddcutil --version | sed -n '1s/^ddcutil //p')
echo "ddcutil under test: $version${root:+ (from $root)}"
# by_version ONE TWO: what ddcutil 1.x gives, what 2.x gives.
by_version() { case $version in 1.*) printf '%s' "$1" ;; *) printf '%s' "$2" ;; esac; }
calls() { cat "$DDC_SIMULATION_DIR/calls" 2>/dev/null; }
reset_calls() { rm -f "$DDC_SIMULATION_DIR/calls"; }
value_of() { sed -n 's/^brightness //p' "$DDC_SIMULATION_DIR/i2c-$1" | tail -n 1; }

# A laptop: its panel on eDP-1 (ddcutil lists it as an invalid display),
# two monitors behind it, one without DDC/CI beside them, an empty
# connector, and a monitor on a second card.
ddc_simulation_panel 2 card0-eDP-1 intel_backlight 48000 96000
ddc_simulation_monitor 5 card0-DP-1 brightness 31 max 100
ddc_simulation_monitor 6 card0-DP-2 ddc 0
ddc_simulation_monitor 7 card0-HDMI-A-1 edid 0
ddc_simulation_monitor 8 card1-HDMI-A-2 brightness 70 max 80

rm -f "$CACHE"; reset_calls
check "get DP-1" '31\n' 0 "$B" get DP-1
expect "get DP-1: detect, then getvcp on its bus" [ "$(calls)" = "$(printf 'detect\ngetvcp 10 --bus 5')" ]
ddcutil detect >"$WORK/detect.out" 2>/dev/null
expect "the cache is what ddcutil detect prints, byte for byte" cmp -s "$CACHE" "$WORK/detect.out"
expect "ddcutil takes the panel for a laptop display (its EDID names no model)" grep -q 'laptop display' "$WORK/detect.out"
reset_calls
check "get HDMI-A-2 on the second card" '70\n' 0 "$B" get HDMI-A-2
expect "a fresh cache: no second detect" [ "$(calls)" = "getvcp 10 --bus 8" ]
check "set DP-1" '64\n' 0 "$B" set DP-1 64
expect "set DP-1: the monitor holds 64" [ "$(value_of 5)" = 64 ]
check "get DP-1 after the set" '64\n' 0 "$B" get DP-1
check "set HDMI-A-2" '5\n' 0 "$B" set HDMI-A-2 5
check "get HDMI-A-2 after the set" '5\n' 0 "$B" get HDMI-A-2
# ddcutil 1.4 reads the value back after setvcp and fails when the monitor
# did not take it; 2.2.0 does not (2.2.2 does again), so there the answer
# is the value asked for. Either way the monitor keeps its own.
check "a value the monitor refuses, above its maximum (answer depends on the version)" \
    "$(by_version '-1' '81')\n" 0 "$B" set HDMI-A-2 81
expect "refused: the value stays" [ "$(value_of 8)" = 5 ]
check "the panel, through its backlight" '50\n' 0 "$B" get eDP-1
check "set the panel" '25\n' 0 "$B" set eDP-1 25
expect "the panel's raw value" [ "$(cat /sys/class/backlight/intel_backlight/brightness)" = 24000 ]
reset_calls
check "a monitor without DDC/CI beside working ones" '-1\n' 0 "$B" get DP-2
check "set on the monitor without DDC/CI" '-1\n' 0 "$B" set DP-2 40
check "nothing connected" '-1\n' 0 "$B" get HDMI-A-1
check "an unknown connector" '-1\n' 0 "$B" get DP-9
expect "none of them ran ddcutil: not in the listing" [ -z "$(calls)" ]
check "the working monitors still answer" '64\n5\n' 0 sh -c "$B get DP-1 && $B get HDMI-A-2"
# The default search list finds /bin//ddcutil; the environment that
# reaches ddcutil is whatever ours is, even none at all.
rm -f "$CACHE"; reset_calls
check "PATH unset" '31\n' 0 env -u PATH "$B" set DP-1 31
expect "PATH unset: detect and setvcp ran" [ "$(calls)" = "$(printf 'detect\nsetvcp 10 31 --bus 5')" ]
rm -f "$CACHE"
check "an empty environment" '31\n' 0 env -i "$B" get DP-1
env -i /usr/bin/ddcutil detect >"$WORK/detect-bare.out" 2>/dev/null
expect "an empty environment: the cache is what detect prints there" cmp -s "$CACHE" "$WORK/detect-bare.out"
# Without HOME, ddcutil 2 has no file for its timing data and says so first.
expect "an empty environment: the listing's first line (depends on the version)" \
    [ "$(head -n 1 "$CACHE")" = "$(by_version 'Invalid display' 'Unable to determine dynamic sleep stats file name')" ]

# A user who may not open five other display buses (a hybrid-graphics
# laptop's second card, a dock): ddcutil does its work but warns about
# every bus on standard error.
ddc_simulation_clear
ddc_simulation_monitor 3 card0-DP-1 brightness 40
ddc_simulation_monitor 4 card1-DP-2
ddc_simulation_monitor 5 card1-DP-3
for bus in 6 7 8; do ddc_simulation_monitor "$bus" "card1-DP-$((bus - 2))" edid 0; done
chmod 600 /dev/i2c-[45678]
chmod 666 /dev/i2c-3 "$DDC_SIMULATION_DIR"/i2c-*
: >"$DDC_SIMULATION_DIR/calls"; chmod 666 "$DDC_SIMULATION_DIR/calls"
# Where that user can reach them, whatever the checkout's permissions.
user_home=/tmp/user-home
mkdir -p "$user_home" && chown nobody "$user_home"
cp "$B" /tmp/brightness-of-user
as_user() { setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$user_home" "$@"; }
rm -f "$CACHE"
as_user ddcutil getvcp 10 --display 1 >/dev/null 2>"$WORK/warnings"
expect "ddcutil warns about the five buses, over 512 bytes" [ "$(wc -c <"$WORK/warnings")" -gt 512 ]
: >"$DDC_SIMULATION_DIR/calls"
check "get as a user who may not open five other buses" '40\n' 0 as_user /tmp/brightness-of-user get DP-1
check "set as that user" '55\n' 0 as_user /tmp/brightness-of-user set DP-1 55
expect "that user's set: the monitor holds 55" [ "$(value_of 3)" = 55 ]
expect "that user's requests: one detect, then getvcp and setvcp" \
    [ "$(calls)" = "$(printf 'detect\ngetvcp 10 --bus 3\nsetvcp 10 55 --bus 3')" ]

# A laptop's panel and eleven monitors with names and serial numbers of
# full length (13 bytes): the listing passes 4096 bytes.
ddc_simulation_clear
ddc_simulation_panel 2 card0-eDP-1 intel_backlight 48000 96000
for i in $(seq 1 11); do
    ddc_simulation_monitor $((i + 2)) "card0-DP-$i" model "$(printf 'SIM MODEL %03d' "$i")" \
        serial "$(printf 'SN-%010d' "$i")" brightness $((i + 20))
done
rm -f "$CACHE"; reset_calls
check "eleven monitors: get the last one" '31\n' 0 "$B" get DP-11
expect "eleven monitors: a listing of more than 4096 bytes, cached" [ "$(wc -c <"$CACHE" 2>/dev/null || echo 0)" -gt 4096 ]
check "eleven monitors: set the last one" '60\n' 0 "$B" set DP-11 60
expect "eleven monitors: the last one holds 60, the first one its own" [ "$(value_of 13) $(value_of 3)" = "60 21" ]
expect "eleven monitors: one detect for both requests" \
    [ "$(calls)" = "$(printf 'detect\ngetvcp 10 --bus 13\nsetvcp 10 60 --bus 13')" ]

# A monitor excluded in ddcutilrc, listed after the one it must never
# change. ddcutil 2 lists it as DDC_disabled; ddcutil 1.4 does not know the
# option and refuses its whole configuration, so there every request fails.
ddc_simulation_clear
ddc_simulation_monitor 3 card0-DP-1 brightness 40
ddc_simulation_monitor 4 card0-DP-2 brightness 20
ddc_simulation_monitor 5 card0-DP-3 brightness 30
mkdir -p "$HOME/.config/ddcutil"
# The monitor model id as ddcutil spells it: maker, model, product code.
printf '[ddcutil]\noptions: --ignore-mmid SIM-SIM_DP_3-5\n' >"$HOME/.config/ddcutil/ddcutilrc"
rm -f "$CACHE"; reset_calls
check "an excluded monitor: get" '-1\n' 0 "$B" get DP-3
check "an excluded monitor: set" '-1\n' 0 "$B" set DP-3 44
expect "an excluded monitor: the monitor listed before it keeps its value" [ "$(value_of 4)" = 20 ]
expect "an excluded monitor: no setvcp ran" [ -z "$(calls | grep setvcp)" ]
check "the monitor listed before the excluded one (answer depends on the version)" \
    "$(by_version '-1' '20')\n" 0 "$B" get DP-2
if [ "${version%%.*}" -ge 2 ]; then
    expect "ddcutil 2 lists the excluded monitor as DDC_disabled" grep -qx DDC_disabled "$CACHE"
fi
rm "$HOME/.config/ddcutil/ddcutilrc"

# ddcutil 2 remembers each bus's timing with the monitor's EDID in
# ~/.cache/ddcutil; another monitor on that bus makes it start its listing
# with a notice.
if [ "${version%%.*}" -ge 2 ]; then
    ddc_simulation_clear
    ddc_simulation_keep_ddcutil_cache
    ddc_simulation_monitor 5 card0-DP-1 brightness 40
    rm -f "$CACHE"
    check "ddcutil's cache kept: get" '40\n' 0 "$B" get DP-1
    ddc_simulation_clear
    ddc_simulation_monitor 5 card0-DP-1 model "SIM OTHER" brightness 45
    rm -f "$CACHE"
    check "another monitor on the same bus: get" '45\n' 0 "$B" get DP-1
    expect "the listing starts with ddcutil's notice" \
        [ "$(head -n 1 "$CACHE")" = "Discarding cached sleep adjustment data for bus /dev/i2c-5. EDID has changed." ]
fi

finish
