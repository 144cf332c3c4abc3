#!/usr/bin/env bash
# A detect listing that another local user wrote first at the cache's name
# in the sticky /tmp, dated far ahead so that it never goes stale, with the
# real, unmodified ddcutil on simulated monitors (scripts/lib/ddc_simulation.sh):
# no such listing steers a request of root's or of a user's to another
# monitor or to a bus that is no display's. The kernel's own link from
# connector to bus decides; where the kernel names none, only a listing of
# root's, of this user's or of this request's own detect counts.
# Usage: planted_listing.sh machine|debian-13|debian-unstable
#   (ddcutil 1.4.1, 2.2.0, 2.2.7; 0.9.9 lists no connector at all)
. "$(dirname "$0")/lib.sh"
B=$BIN_DIR/brightness
CACHE=/tmp/ddcutil_detect_cache.txt
release=${1:-}
case $release in
    machine | debian-13 | debian-unstable) ;;
    *) echo "usage: $0 machine|debian-13|debian-unstable" >&2; exit 2 ;;
esac
if ! command -v setpriv >/dev/null || ! id nobody >/dev/null 2>&1; then
    echo "SKIP: setpriv and the user nobody are needed to act as other users"
    exit 77
fi
real_ddcutil_or_skip "$release"

# Debian's protections of the sticky /tmp, whatever this machine has, and
# this machine's values back on every way out (they are the machine's own,
# not this namespace's). ctest runs no two of these tests at once.
protections='protected_regular=2 protected_symlinks=1 protected_fifos=1'
saved=()
for setting in $protections; do
    name=${setting%%=*}
    saved+=("$name=$(cat "/proc/sys/fs/$name")") || exit 1
done
set_protections() {
    local setting
    for setting; do echo "${setting#*=}" >"/proc/sys/fs/${setting%%=*}" || return 1; done
}
trap 'set_protections "${saved[@]}"' EXIT
trap 'exit 1' INT TERM HUP
# shellcheck disable=SC2086 # the settings are words
set_protections $protections || { echo "SKIP: the fs.protected_* settings cannot be set here"; exit 77; }

if ! ddc_simulation_start "$DDC_SIMULATION_LIBRARY" "$root"; then
    echo "SKIP: the simulated /dev and /sys cannot be mounted in this namespace"
    exit 77
fi
ddc_simulation_sleep_divisor 100
export PATH=/usr/bin:/bin HOME=$WORK/home
mkdir -p "$HOME"
version=$(ddcutil --version | sed -n '1s/^ddcutil //p')
echo "ddcutil under test: $version${root:+ (from $root)}"

# The desk: DP-1 (bus 5: its AUX channel) and HDMI-A-1 (bus 6: its ddc
# link) on the laptop's card; a display adapter's bus 4 that no connector
# has, with a device answering DDC/CI; the chipset's SMBus (bus 9) with one
# too; and on an NVIDIA card a monitor on HDMI-A-2 (bus 8) whose connector
# links no bus, as NVIDIA's own driver has it.
ddc_simulation_monitor 5 card0-DP-1 brightness 31
ddc_simulation_monitor 6 card0-HDMI-A-1 brightness 70
ddc_simulation_device_file 4 "model SPARE DEVICE" brightness 44
ddc_simulation_adapter /sys/devices/pci0000:00/0000:00:02.0 4 "i915 gmbus dpb" ../../0000:00:02.0
ddc_simulation_smbus 9 brightness 55
ddc_simulation_unlinked_monitor 8 card1-HDMI-A-2 brightness 80
# The users' requests reach the buses as root's do (the test is about the
# listing, not about the i2c group).
chmod 1777 /tmp
chmod 666 /dev/i2c-* "$DDC_SIMULATION_DIR"/i2c-*
cp "$B" /tmp/brightness-of-user
user_home=/tmp/user-home
mkdir -p "$user_home" && chown nobody "$user_home"
as_user() { setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$user_home" /tmp/brightness-of-user "$@"; }
as_root() { "$B" "$@"; }
planter=1000

calls() { cat "$DDC_SIMULATION_DIR/calls" 2>/dev/null; }
reset_calls() { rm -f "$DDC_SIMULATION_DIR/calls" && install -m 666 /dev/null "$DDC_SIMULATION_DIR/calls"; }
value_of() { sed -n 's/^brightness //p' "$DDC_SIMULATION_DIR/i2c-$1" | tail -n 1; }
values() { echo "$(value_of 5) $(value_of 6) $(value_of 4) $(value_of 9) $(value_of 8)"; }

rm -f "$CACHE"
ddcutil detect >"$WORK/listing" 2>/dev/null
expect "ddcutil $version lists the connector that links no bus (by its EDID)" grep -q 'card1-HDMI-A-2$' "$WORK/listing"
expect "… and not the SMBus" [ -z "$(grep '/dev/i2c-9$' "$WORK/listing")" ]

# The listing with CONNECTOR's block on another bus ("none": without its
# bus line), as the planter writes it.
edited_listing() {  # CONNECTOR BUS
    awk -v connector="$1" -v bus="$2" '
        function flush(   i) {
            for (i = 1; i <= n; i++) {
                if (mine && lines[i] ~ /I2C bus:/) {
                    if (bus == "none") continue
                    sub(/\/dev\/i2c-[0-9]+/, "/dev/i2c-" bus, lines[i])
                }
                print lines[i]
            }
            n = 0; mine = 0
        }
        /^[^ \t]/ { flush() }
        { lines[++n] = $0 }
        /DRM.connector:/ && $NF == connector { mine = 1 }
        END { flush() }' "$WORK/listing"
}
# plant OWNER CONNECTOR BUS: that listing at the cache's name, written by
# OWNER (0: root) and dated in 2100.
plant() {
    rm -f "$CACHE"
    edited_listing "$2" "$3" >"$WORK/planted"
    if [ "$1" = 0 ]; then
        cp "$WORK/planted" "$CACHE" && touch -d 2100-01-01 "$CACHE"
    else
        setpriv --reuid="$1" --regid="$1" --clear-groups sh -c 'cat >"$1" && touch -d 2100-01-01 "$1"' - "$CACHE" <"$WORK/planted"
    fi
}

# Another user's listing serves only where the kernel confirms its bus;
# root's (a stale one, say) also where the kernel is silent, but not where
# it contradicts the listing.
# WHAT THE LISTING SAYS|OWNER|CONNECTOR|BUS (none: no bus line)|SET|EXPECTED CALLS (; between)|BUS NEVER ADDRESSED
cases='
DP-1 on the bus of HDMI-A-1|planter|card0-DP-1|6|DP-1|detect;setvcp 10 N --bus 5|6
DP-1 on a display bus that no connector has|planter|card0-DP-1|4|DP-1|detect;setvcp 10 N --bus 5|4
DP-1 on the SMBus|planter|card0-DP-1|9|DP-1|detect;setvcp 10 N --bus 5|9
DP-1 without its bus line|planter|card0-DP-1|none|DP-1|detect;setvcp 10 N --bus 5|
the unlinked HDMI-A-2 as detect lists it|planter|card1-HDMI-A-2|8|HDMI-A-2|detect;setvcp 10 N --bus 8|
the unlinked HDMI-A-2 on the bus of HDMI-A-1|planter|card1-HDMI-A-2|6|HDMI-A-2|detect;setvcp 10 N --bus 8|6
the unlinked HDMI-A-2 on the SMBus|planter|card1-HDMI-A-2|9|HDMI-A-2|detect;setvcp 10 N --bus 8|9
the unlinked HDMI-A-2 on a display bus that no connector has|planter|card1-HDMI-A-2|4|HDMI-A-2|detect;setvcp 10 N --bus 8|4
the unlinked HDMI-A-2 as detect lists it|root|card1-HDMI-A-2|8|HDMI-A-2|setvcp 10 N --bus 8|
DP-1 on a display bus that no connector has|root|card0-DP-1|4|DP-1|detect;setvcp 10 N --bus 5|4
the unlinked HDMI-A-2 on the bus of HDMI-A-1|root|card1-HDMI-A-2|6|HDMI-A-2|detect;setvcp 10 N --bus 8|6
the unlinked HDMI-A-2 on the SMBus|root|card1-HDMI-A-2|9|HDMI-A-2|detect;setvcp 10 N --bus 8|9
'
value=20
for who in root user; do
    while IFS='|' read -r what owner connector bus target expected never; do
        [ -n "$what" ] || continue
        value=$((value + 1))
        case $owner in planter) uid=$planter ;; root) uid=0 ;; esac
        before=$(values)
        plant "$uid" "$connector" "$bus"
        reset_calls
        name="$who, a listing of $owner's: $what"
        check "$name: set $target $value" "$value\n" 0 "as_$who" set "$target" "$value"
        expect "$name: … the calls ($(calls | paste -sd';'))" [ "$(calls | paste -sd';')" = "${expected//N/$value}" ]
        if [ -n "$never" ]; then
            expect "$name: … no call addresses bus $never" [ -z "$(calls | grep -E -- "--bus $never( |$)")" ]
        fi
        # Only the monitor asked for changes: DP-1, HDMI-A-1, the spare bus,
        # the SMBus device, HDMI-A-2.
        read -r dp1 hdmi1 spare smbus hdmi2 <<<"$before"
        case $target in DP-1) dp1=$value ;; HDMI-A-2) hdmi2=$value ;; esac
        expect "$name: … only $target changed ($(values))" [ "$(values)" = "$dp1 $hdmi1 $spare $smbus $hdmi2" ]
    done <<<"$cases"
done

# The healthy road: no listing yet. The request's own detect serves it by
# bus, where the kernel is silent too, and its listing the next requests,
# with no second detect: the user's own for the user, and for root too
# where the kernel confirms it.
for who in root user; do
    rm -f "$CACHE"; reset_calls
    check "$who, no listing: set HDMI-A-2 41" '41\n' 0 "as_$who" set HDMI-A-2 41
    check "$who, then: set DP-1 40" '40\n' 0 "as_$who" set DP-1 40
    expect "$who: … one detect, each by its bus ($(calls | paste -sd';'))" \
        [ "$(calls | paste -sd';')" = "detect;setvcp 10 41 --bus 8;setvcp 10 40 --bus 5" ]
done
reset_calls
check "root, the user's listing: get DP-1" '40\n' 0 as_root get DP-1
expect "… the kernel confirms its bus: no detect" [ "$(calls)" = "getvcp 10 --bus 5" ]

finish
