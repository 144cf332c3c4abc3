#!/usr/bin/env bash
# brightness through the real, unmodified ddcutil, on simulated DDC/CI
# monitors (scripts/lib/ddc_simulation.sh): what ddcutil really prints and
# accepts, not what a stand-in plays. One run per version that users have:
# Usage: brightness_real_ddcutil.sh machine|debian-11|debian-13|debian-unstable
#   machine          this machine's /usr/bin/ddcutil (Debian 12: 1.4.1)
#   debian-11        Debian 11's ddcutil 0.9.9
#   debian-13        Debian 13's ddcutil 2.2.0
#   debian-unstable  Debian unstable's, the newest (2.2.7 when this was written)
# each but the first from the root that scripts/lib/ddcutil_root.sh makes
# once (or finds made). The cases are the same for every version from 1.3
# on; where the answer depends on the version, the case names the versions.
# Before 1.3 ddcutil lists no DRM connector, and the short list of its own
# says that every monitor answers -1 there.
. "$(dirname "$0")/lib.sh"
B=$BIN_DIR/brightness
CACHE=/tmp/ddcutil_detect_cache.txt
release=${1:-}
case $release in
    machine | debian-11 | debian-13 | debian-unstable) ;;
    *) echo "usage: $0 machine|debian-11|debian-13|debian-unstable" >&2; exit 2 ;;
esac
real_ddcutil_or_skip "$release"

# The simulation is preloaded into the root's ddcutil, so it must need no
# symbol version (glibc, libstdc++) that the root's own libraries lack: built
# here, it would otherwise bind the newest (dlsym@GLIBC_2.34, say), and
# Debian 11's ddcutil would not start at all.
missing_symbol_versions() {  # missing_symbol_versions LIBRARY ROOT
    objdump -p "$1" | awk '/^Version References:/ { refs = 1; next }
        refs && $1 == "required" { file = $3; sub(/:$/, "", file); next }
        refs && file != "" && NF == 4 { print file, $4 }' |
        while read -r file version; do
            local dir found=
            for dir in "$2/lib/x86_64-linux-gnu" "$2/usr/lib/x86_64-linux-gnu"; do
                [ -e "$dir/$file" ] || continue
                objdump -p "$dir/$file" | awk -v version="$version" '/^Version definitions:/ { defs = 1; next }
                    /^Version References:/ { defs = 0 } defs && $NF == version { found = 1 } END { exit !found }' &&
                    found=1 && break
            done
            [ -n "$found" ] || printf '%s %s\n' "$file" "$version"
        done
}
if [ -n "$root" ]; then
    expect "the simulation needs no symbol version that the root's libraries lack" \
        [ -z "$(missing_symbol_versions "$DDC_SIMULATION_LIBRARY" "$root" | tee /dev/stderr)" ]
fi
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
if [ -z "$version" ]; then
    fail_case "ddcutil --version names its version" "$(ddcutil --version 2>&1 | head -n 3)"
    finish
    exit
fi
# version_at_least V: this ddcutil is V or later (Debian's 2.2.0 calls
# itself 2.2.0-dev).
version_at_least() { [ "$(printf '%s\n%s\n' "$1" "${version%%-*}" | sort -V | head -n 1)" = "$1" ]; }
# Where the versions differ (ddcutil's sources and change log, and measured
# here): DRM connector lines from 1.3.0 on; the value read back after setvcp
# in 1.x (1.4.1 measured) and again from 2.2.2 on, not in 2.0 to 2.2.1.
verifies_setvcp() { ! version_at_least 2.0 || version_at_least 2.2.2; }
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

if ! version_at_least 1.3.0; then
    # Before 1.3 ddcutil prints no DRM connector line, so no connector can be
    # told from another: every monitor answers -1, none is changed, and
    # nothing but the one detect run reaches ddcutil. This is the expected
    # answer with this version, not a skip.
    rm -f "$CACHE"; reset_calls
    for connector in DP-1 HDMI-A-2 DP-2 HDMI-A-1; do
        check "ddcutil $version lists no connector: get $connector answers -1 (expected with it)" '-1\n' 0 \
            "$B" get "$connector"
        check "ddcutil $version lists no connector: set $connector answers -1 (expected with it)" '-1\n' 0 \
            "$B" set "$connector" 20
    done
    expect "ddcutil $version: every monitor keeps its value" [ "$(value_of 5) $(value_of 8)" = "31 70" ]
    expect "ddcutil $version: one detect for all the requests, no getvcp or setvcp" [ "$(calls)" = detect ]
    ddcutil detect >"$WORK/detect.out" 2>/dev/null
    expect "ddcutil $version: the cache is what ddcutil detect prints, byte for byte" cmp -s "$CACHE" "$WORK/detect.out"
    expect "ddcutil $version: the listing has the monitors' buses" grep -q '/dev/i2c-8' "$CACHE"
    expect "ddcutil $version: ... but no DRM connector line" [ -z "$(grep -i 'drm.connector' "$CACHE")" ]
    check "ddcutil $version: the panel answers through its backlight" '50\n' 0 "$B" get eDP-1
    finish
    exit
fi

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
# ddcutil 1.4 and 2.2.2 on read the value back after setvcp and fail when
# the monitor did not take it; 2.0 to 2.2.1 do not, so there the answer is
# the value asked for. Either way the monitor keeps its own.
if verifies_setvcp; then refused='-1'; else refused='81'; fi
check "a value the monitor refuses, above its maximum (1.x, 2.2.2 on: -1; 2.0 to 2.2.1: 81)" \
    "$refused\n" 0 "$B" set HDMI-A-2 81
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

# ddcutil 2, given a display number, first checks every display, the one
# without DDC/CI too: over a second of real-time waits, which its bus
# skips. Timed with real-time waits and ddcutil's timing cache learned (as
# a user's is), against the same request by display number; the fastest of
# three interleaved runs, so that a loaded machine slows either side only.
if version_at_least 2.0; then
    ddc_simulation_keep_ddcutil_cache
    for _ in 1 2 3 4 5 6; do "$B" get HDMI-A-2 >/dev/null; done
    ddc_simulation_sleep_divisor 1
    # timed NAME COMMAND...: the command's wall time in ms and its output
    # added to $WORK/NAME.ms and $WORK/NAME.out.
    timed() {
        local name=$1 start
        shift
        start=$(date +%s%N)
        "$@" >>"$WORK/$name.out" 2>/dev/null || echo "status $?" >>"$WORK/$name.out"
        echo $((($(date +%s%N) - start) / 1000000)) >>"$WORK/$name.ms"
    }
    fastest() { sort -n "$WORK/$1.ms" | head -n 1; }
    for _ in 1 2 3; do
        timed bus-set "$B" set HDMI-A-2 30
        timed display-set ddcutil setvcp 10 30 --display 2
        timed bus-get "$B" get HDMI-A-2
        timed display-get ddcutil getvcp 10 --display 2
    done
    ddc_simulation_sleep_divisor 100
    ddc_simulation_fresh_ddcutil_cache
    rm -rf "$HOME/.cache"
    for name in bus-get display-get bus-set display-set; do
        echo "beside a monitor without DDC/CI, $name: $(tr '\n' ' ' <"$WORK/$name.ms")ms"
    done
    expect "beside a monitor without DDC/CI, timed: every answer right" \
        [ "$(sort -u "$WORK/bus-set.out" "$WORK/bus-get.out") $(grep -c 'current value = *30,' "$WORK/display-get.out")" = "30 3" ]
    expect "beside a monitor without DDC/CI, timed: the display number reached the same monitor" \
        [ ! -s "$WORK/display-set.out" ]
    for request in get set; do
        expect "ddcutil 2 beside a monitor without DDC/CI: $request at most a third of the time by display number ($(fastest bus-$request) against $(fastest display-$request) ms)" \
            [ $((3 * $(fastest bus-$request))) -le "$(fastest display-$request)" ]
    done
fi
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
if version_at_least 2.0; then first='Unable to determine dynamic sleep stats file name'; else first='Invalid display'; fi
expect "an empty environment: the listing's first line (1.x: the panel's block; 2.x: a notice)" \
    [ "$(head -n 1 "$CACHE")" = "$first" ]

# A user who may not open five other display buses (a hybrid-graphics
# laptop's second card, a dock): ddcutil does its work but warns about
# every bus on standard error.
ddc_simulation_closed_buses_desk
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
ddc_simulation_eleven_monitors_desk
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
ddc_simulation_excluded_monitor_desk
rm -f "$CACHE"; reset_calls
check "an excluded monitor: get" '-1\n' 0 "$B" get DP-3
check "an excluded monitor: set" '-1\n' 0 "$B" set DP-3 44
expect "an excluded monitor: the monitor listed before it keeps its value" [ "$(value_of 4)" = 20 ]
expect "an excluded monitor: no setvcp ran" [ -z "$(calls | grep setvcp)" ]
if version_at_least 2.0; then before_excluded=20; else before_excluded=-1; fi
check "the monitor listed before the excluded one (1.x refuses the file: -1; 2.x: 20)" \
    "$before_excluded\n" 0 "$B" get DP-2
if version_at_least 2.0; then
    expect "ddcutil 2 lists the excluded monitor as DDC_disabled" grep -qx DDC_disabled "$CACHE"
fi
rm "$HOME/.config/ddcutil/ddcutilrc"

# ddcutil numbers only the monitors that answer DDC/CI at the moment, in
# bus order; the cache keeps that for an hour. DP-1 (bus 5) does not answer
# yet when the detect runs (asleep, waking, its menu open): the listing
# holds an invalid display for it and display 1 for HDMI-A-1 (bus 6). Then
# DP-1 answers, with no hotplug, and "display 1" is DP-1. A request for
# HDMI-A-1 must still reach HDMI-A-1.
ddc_simulation_clear
ddc_simulation_monitor 5 card0-DP-1 brightness 40 ddc 0
ddc_simulation_monitor 6 card0-HDMI-A-1 brightness 70
# The connector of a display's block in the listing.
connector_of_display() {
    awk -v header="Display $1" '$0 == header { found = 1; next } /^[^ \t]/ { found = 0 }
        found && /DRM.connector:/ { print $NF }' "$CACHE"
}
rm -f "$CACHE"; reset_calls
check "a monitor asleep at the detect: get HDMI-A-1" '70\n' 0 "$B" get HDMI-A-1
expect "a monitor asleep at the detect: the listing has HDMI-A-1 as display 1" \
    [ "$(connector_of_display 1)" = card0-HDMI-A-1 ]
ddc_simulation_change 5 ddc 1
expect "the monitor woke: display 1 is DP-1 now" \
    sh -c 'ddcutil getvcp 10 --display 1 2>/dev/null | grep -q "current value = *40,"'
reset_calls
check "the monitor woke: set HDMI-A-1" '20\n' 0 "$B" set HDMI-A-1 20
expect "the monitor woke: HDMI-A-1 holds 20, DP-1 keeps 40" [ "$(value_of 6) $(value_of 5)" = "20 40" ]
check "the monitor woke: get HDMI-A-1" '20\n' 0 "$B" get HDMI-A-1
check "the monitor woke: DP-1, invalid in the cached listing, answers -1" '-1\n' 0 "$B" get DP-1
expect "the monitor woke: the cached listing served, on HDMI-A-1's bus" \
    [ "$(calls)" = "$(printf 'setvcp 10 20 --bus 6\ngetvcp 10 --bus 6')" ]

# A hotplug during a detect run: the hotplug rule removes the cache while
# a detect that started before the plug is still running, and that run then
# writes the old listing. Here the old listing is made on the desk before
# the hotplug and kept for the desk after it. Each request reaches the
# monitor it names or answers -1, never another monitor.
# WHAT HAPPENED|DP-1'S KEYS BEFORE|AND AFTER|SET CONNECTOR|TO|ANSWER|DP-1 AND HDMI-A-1 AFTER
while IFS='|' read -r event before after connector value answer values; do
    for desk in "$before" "$after"; do
        ddc_simulation_clear
        # shellcheck disable=SC2086 # the keys are words
        ddc_simulation_monitor 5 card0-DP-1 brightness 40 $desk
        ddc_simulation_monitor 6 card0-HDMI-A-1 brightness 70
        if [ "$desk" = "$before" ]; then rm -f "$CACHE"; "$B" get HDMI-A-1 >/dev/null </dev/null; fi
    done
    reset_calls
    name="a listing from before DP-1 was $event"
    check "$name: set $connector $value" "$answer\n" 0 "$B" set "$connector" "$value"
    expect "$name: set $connector $value leaves DP-1 and HDMI-A-1 at $values" [ "$(value_of 5) $(value_of 6)" = "$values" ]
    expect "$name: no new detect" [ -z "$(calls | grep -x detect)" ]
done <<'EOT'
plugged in|edid 0|edid 1|HDMI-A-1|20|20|40 20
plugged in|edid 0|edid 1|DP-1|20|-1|40 70
unplugged|edid 1|edid 0|DP-1|20|-1|40 70
unplugged|edid 1|edid 0|HDMI-A-1|20|20|40 20
EOT

# ddcutil 2 remembers each bus's timing with the monitor's EDID in
# ~/.cache/ddcutil; another monitor on that bus makes it start its listing
# with a notice.
if version_at_least 2.0; then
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
