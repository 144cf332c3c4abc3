#!/usr/bin/env bash
# brightness-doctor agrees with brightness: one table of cases, each run
# through both programs (agree, in doctor_checks.sh), the doctor first. For
# every case of the panel, monitor and real-ddcutil suites where "get"
# applies, the doctor's answer is what brightness get printed; its status
# follows; it writes, sets and changes nothing.
# Usage: doctor_agreement.sh fixtures | machine | debian-11 | debian-13 | debian-unstable
#   fixtures   panels of fixture trees and the stand-in ddcutil
#   machine    this machine's ddcutil on the simulated monitors; the others
#              the ddcutil of that Debian release (scripts/lib/ddcutil_root.sh)
. "$(dirname "$0")/lib.sh"
. "$SOURCE_DIR/tests/e2e/doctor_checks.sh"
. "$SOURCE_DIR/tests/e2e/value_cases.sh"
mode=${1:-}

# The lines for people say the same, and nothing in them reaches a
# terminal as a control sequence, whatever the files held.
agree_for_people() {
    local name=$1 status=0 expected
    shift
    "$@" >"$WORK/people.out" 2>&1 </dev/null || status=$?
    expected=$(jq -r 'if .connectors[0].answer < 0 then 1 else 0 end' "$WORK/doctor.json")
    expect "$name: for people, status $status" [ "$status" = "$expected" ]
    expect "$name: for people, no control byte" bash -c "! LC_ALL=C grep -q '[[:cntrl:]]' <(tr -d '\n' <'$WORK/people.out')"
    expect "$name: for people, the answer first" \
        grep -q ": brightness get answers $(doctor_field answer)\$" <(head -n 1 "$WORK/people.out")
}
both() {  # both NAME CONNECTOR HINT [COMMAND...]
    agree "$@"
    local name=$1 connector=$2
    shift 3
    agree_for_people "$name" "$@" "$D" "$connector"
}

fixtures() {
    # Panels: the devices of brightness_panel.sh, and the hint for each -1.
    both "no backlight class" eDP-1 'this machine has no /sys/class/backlight'
    panel_fixture_devices
    local other_panels='no backlight names [^;]*; .*intel_backlight names eDP-1: ask for one of them'
    while IFS='|' read -r connector hint; do
        both "panel $connector" "$connector" "$hint"
    done <<EOT
eDP-1|
LVDS-1|
eDP-9|
eDP-7|$other_panels
eDP-1x|$other_panels
eDP-10|
eDP|$other_panels
eDP-8|$other_panels
eDP-3|spaced: brightness holds "40 ", max_brightness holds "100": brightness reads each as a plain number
eDP-4|zero_max reports max_brightness 0
eDP-5|too_bright's brightness is more than 2.55 times its max_brightness
eDP-6|
eDP-11|bad_max: brightness holds "40", max_brightness holds "x"
eDP-12|
eDP-2|$other_panels
EOT
    if can_switch_user; then
        both "panel as a user who may not write it" eDP-1 ''  as_nobody
        expect "… set would fail, and why" grep -q '^no write access to .*intel_backlight/brightness for nobody (root:root 0644)' \
            <<<"$(doctor_field set_hint)"
    fi

    # Monitors: the stand-in ddcutil of brightness_monitor.sh, i2c-dev
    # loaded (its class there), the buses' nodes out of sight.
    use_ddcutil_stand_in
    chmod 755 "$WORK" "$DDC_DIR" "$WORK/bin"
    CALLS=$DDC_DIR/calls
    mkdir -p /sys/class/i2c-dev
    sandbox_drm_connector card1-DP-1 6
    sandbox_drm_connector card1-DP-4 7
    listing() { printf 'Display %s\n   I2C bus:  /dev/i2c-6\n   DRM connector:           card1-%s\n' "$1" "$2"; }
    fresh_cache() { rm -rf "$CACHE"; printf '%b' "$1" >"$CACHE"; }
    play detect "printf 'Display 1\n   I2C bus:  /dev/i2c-6\n   DRM connector:           card1-DP-1\nInvalid display\n   DRM connector:           card1-DP-4\n'"
    play getvcp "echo '$value_line'"
    rm -f "$CACHE"
    both "no cache: a detect run" DP-1 ''
    "$B" get DP-1 >/dev/null  # now cached
    both "fresh cache" DP-1 ''
    both "connector of an invalid display block" DP-4 'DP-4 is listed as "Invalid display".*switch DDC/CI on.*rm -f /tmp/ddcutil_detect_cache.txt'
    both "connector missing from a fresh cache" HDMI-A-1 'no connector "HDMI-A-1" \(it has DP-1, DP-4;'
    both "a lower-case panel name is a monitor" edp-1 'no connector "edp-1" \(it has DP-1, DP-4;'
    for number in 7 0 255; do
        fresh_cache "$(printf 'Display %s\n   DRM connector:           card1-DP-2\n' "$number")"
        both "display number $number, no bus" DP-2 ''
    done
    for bus in 0 300 4294967295; do
        fresh_cache "$(printf 'Display 2\n I2C bus: /dev/i2c-%s\n I2C bus: /dev/i2c-9\n DRM connector: card0-DP-2\n' "$bus")"
        sandbox_drm_connector card0-DP-2 "$bus"
        both "bus $bus" DP-2 ''
    done
    # Listings that a detect now gives as well: the block, not the cache's age, is the cause.
    while IFS='|' read -r header hint; do
        fresh_cache "$header\n DRM connector: card1-DP-1\n"
        play detect "cat '$CACHE'"
        both "listing: $header" DP-1 "$hint"
    done <<'EOT'
Display 3\nDisplay 256|
Display 3\nDisplay x|
Display 1\nDisplay x DRM connector: card1-DP-1\nDisplay 9|
   DRM connector: card1-DP-1\nDisplay 1|outside a numbered display's block.*rm -f /tmp/ddcutil_detect_cache.txt
Display 1\nPhantom display|ddcutil takes DP-1 for a phantom.*ask for the other connector
Display 1\nDDC_disabled|DP-1's monitor is excluded in ddcutil's configuration \(--ignore-mmid
Display 1\nBusy display|ddcutil found DP-1's monitor busy or gone during the detect
EOT
    # A listing without connector lines (a driver that links none): what
    # helps depends on the version of ddcutil.
    while IFS='|' read -r version hint; do
        play --version "echo 'ddcutil $version'"
        fresh_cache 'Display 1\n   I2C bus:  /dev/i2c-6\n'
        play detect "cat '$CACHE'"
        both "a listing without connector lines, ddcutil $version" DP-1 "$hint"
    done <<'EOT'
1.4.1|^ddcutil 1.4.1 lists no DRM connector for its displays, .*matches connectors by their EDID only from 2.0 on: install ddcutil 2
2.2.7|^ddcutil 2.2.7 lists no DRM connector for its displays, so brightness finds no monitor by its connector: it could tie none
1.2.2|^ddcutil 1.2.2 lists no DRM connector lines \(they came with ddcutil 1.3\)
EOT
    rm -f "$DDC_DIR/--version.sh"
    play detect "printf 'Display 1\n   I2C bus:  /dev/i2c-6\n   DRM connector:           card1-DP-1\n'"

    fresh_cache "$(listing 1 DP-1)"
    value_row() {
        play getvcp "$2"
        both "value: $1" DP-1 "$4"
    }
    for_each_value_case value_row
    play getvcp "echo '$value_line'"

    # The search through PATH, as brightness_monitor.sh tries it.
    mkdir -p "$WORK/noexec" "$WORK/nothing"
    printf '#!/bin/sh\necho "current value = 77, x"\n' >"$WORK/noexec/ddcutil" && chmod 644 "$WORK/noexec/ddcutil"
    # Unset, PATH's default list finds this machine's own ddcutil, which
    # finds no monitor on bus 6.
    both "PATH unset" DP-1 'ddcutil says "No monitor detected on bus /dev/i2c-6"|ddcutil getvcp fails' env -u PATH
    for empty in '' ':'; do both "PATH '$empty'" DP-1 "ddcutil is not on PATH \\($empty\\): it is in /usr/bin" env PATH="$empty"; done
    both "non-executable first, real one later" DP-1 '' env PATH="::$WORK/noexec:$WORK/nothing:$WORK/bin"
    both "non-executable and absent elsewhere" DP-1 "may not be run \\($WORK/noexec/ddcutil\\): make it executable" \
        env PATH="$WORK/noexec:$WORK/nothing"
    both "no ddcutil" DP-1 'ddcutil is not on PATH .*nothing\): it is in /usr/bin: put /usr/bin on PATH' env PATH="$WORK/nothing"

    # The cache: its age (away from the boundary, which the two runs a
    # second apart could straddle), size, type and owner.
    local now
    for age in 3590 3610 -86400; do
        fresh_cache "$(listing 1 DP-1)"
        now=$(date +%s)
        touch -d "@$((now - age))" "$CACHE"
        both "cache $age s old" DP-1 ''
    done
    head -c 65536 /dev/zero | tr '\0' ' ' >"$WORK/65536"
    listing 3 DP-1 | dd of="$WORK/65536" bs=1 seek=$((65536 - $(listing 3 DP-1 | wc -c))) conv=notrunc status=none
    cp "$WORK/65536" "$CACHE"
    both "fresh cache of 65536 bytes" DP-1 ''
    printf ' ' >>"$CACHE"
    both "fresh cache of 65537 bytes" DP-1 'the cache passes 64 KiB.*remove it: rm -f /tmp/ddcutil_detect_cache.txt'
    : >"$CACHE"
    both "fresh empty cache" DP-1 'older than the last change of monitors: a detect now lists DP-1 as Display 1 on bus /dev/i2c-6, the cache as nothing'
    fresh_cache "$(listing 1 DP-1)" && touch -d "@$(($(date +%s) - 7200))" "$CACHE"
    play detect "echo 'Display 9'; echo 'detection failed badly' >&2; exit 1"
    both "detect fails" DP-1 'ddcutil detect fails \(exit 1\): "detection failed badly"'
    play detect "printf '%65537s' x"
    both "detect over 65536 bytes" DP-1 'ddcutil detect printed more than 64 KiB, more than brightness takes'
    play detect "cat '$WORK/65536'"
    both "detect of exactly 65536 bytes" DP-1 ''
    play detect "printf 'Display 1\n   I2C bus:  /dev/i2c-6\n   DRM connector:           card1-DP-1\n'"
    rm -f "$CACHE" && printf 'Display 5\n DRM connector: card0-DP-1\n' >"$WORK/planted" && ln -s "$WORK/planted" "$CACHE"
    both "a link at the cache's name" DP-1 ''
    rm -f "$CACHE" && mkfifo "$CACHE"
    both "a FIFO at the cache's name" DP-1 '' timeout 20
    rm -f "$CACHE" && mkdir "$CACHE"
    both "a directory at the cache's name" DP-1 'a directory stands at the cache.s name, and no request replaces it: remove it: rm -r /tmp/ddcutil_detect_cache.txt'
    rm -rf "$CACHE" && ln -s /dev/zero "$CACHE"
    both "a link to /dev/zero" DP-1 '' timeout 20
    rm -f "$CACHE"
    # A planted fresh cache with control sequences, bytes that are not
    # UTF-8 and a header line of 60 KiB.
    { printf 'Invalid display \033[2J\033]0;owned\007 \377\300\200 %61000s\n DRM connector: card0-DP-1\n' x; } >"$CACHE"
    both "a hostile cache" DP-1 'older than the last change of monitors: a detect now lists DP-1 as Display 1 on bus /dev/i2c-6'
    both "a hostile connector name" "$(printf 'DP-\033[2J\377')" 'no connector "DP-.*" \(it has DP-1, DP-2, DP-4;'
    both "a connector name of 100 KiB" "$(head -c 102400 /dev/zero | tr '\0' D)" 'no connector "D+…" \(it has DP-1, DP-2, DP-4;'
    rm -f "$CACHE"
    # A file-size limit (in KiB) below the listing of 64 KiB, above what
    # the test itself writes.
    play detect "cat '$WORK/65536'"
    (ulimit -f 16; both "a file-size limit below the listing" DP-1 'the file-size limit \(ulimit -f, 16384 bytes\) is below the listing.s 65536 bytes')
    if can_switch_user; then
        chmod 1777 /tmp && chmod 666 "$DDC_DIR"/*
        fresh_cache "$(listing 1 DP-1)" && touch -d "@$(($(date +%s) - 7200))" "$CACHE"
        both "another user's stale cache" DP-1 'the cache is root.s and /tmp is sticky.*sudo rm -f /tmp/ddcutil_detect_cache.txt \(or its owner.s next' as_nobody
        touch "$CACHE"
        both "another user's fresh cache" DP-1 '' as_nobody
        rm -f "$CACHE" && mkdir "$CACHE"
        both "another user's directory at the cache's name" DP-1 'a directory of root.s stands at the cache.s name, and no request replaces it: remove it: sudo rm -r' as_nobody
        expect "… nothing about its owner's next request" bash -c "! grep -q 'next monitor request' <<<'$(doctor_field hint)'"
        rm -rf "$CACHE"
    fi
    # A full /tmp: the sandbox's own tmpfs, filled up to 40 KiB, less than
    # the listing of 64 KiB and more than the test's own files take.
    if mount -o remount,size=$(( $(df --output=used -k /tmp | tail -n 1) + 1024 ))k /tmp 2>/dev/null; then
        dd if=/dev/zero of=/tmp/filler bs=4k 2>/dev/null
        truncate -s -40K /tmp/filler
        rm -f "$CACHE"
        both "a full /tmp" DP-1 '/tmp is full \([0-9]+ bytes free, the listing needs 65536\): free space in /tmp'
        rm -f /tmp/filler
    fi
    play detect "printf 'Display 1\n   I2C bus:  /dev/i2c-6\n   DRM connector:           card1-DP-1\n'"

    # Usage: status 2 and the usage on standard error; --help on standard output.
    EXPECT_STDERR="brightness-doctor: unknown option --bogus\n$("$D" --help)\n" check "an unknown option" '' 2 "$D" --bogus DP-1
    EXPECT_STDERR="brightness-doctor: --time-limit takes whole seconds from 1 to 3600\n$("$D" --help)\n" \
        check "a time limit that does not read" '' 2 "$D" --time-limit 0 DP-1
    expect "--help: status 0 and the usage" bash -c "'$D' --help | grep -q '^usage: brightness-doctor'"
    # Marks and colour on a terminal only.
    if command -v script >/dev/null; then
        script -qec "'$D' eDP-1" /dev/null </dev/null >"$WORK/terminal.out" 2>&1
        expect "on a terminal: marks in colour" grep -q $'\x1b\\[32m✓' "$WORK/terminal.out"
        script -qec "env NO_COLOR=1 '$D' eDP-1" /dev/null </dev/null >"$WORK/no-colour.out" 2>&1
        expect "NO_COLOR: no colour" bash -c "! grep -q $'\x1b' '$WORK/no-colour.out'"
    fi
    "$D" eDP-1 >"$WORK/piped.out"
    expect "piped: plain words" grep -Eq '^  ok +backlight' "$WORK/piped.out"
    # The bar's "?" sends people here.
    expect "Waybar's ? tooltip names brightness-doctor and the connector" \
        bash -c "echo -1 | jq -r --arg connector DP-7 -f '$SOURCE_DIR/contrib/waybar/brightness.jq' | jq -r .tooltip | grep -q 'brightness-doctor DP-7'"
}

real_ddcutil() {
    start_simulated_laptop "$mode"

    # The laptop of brightness_real_ddcutil.sh.
    ddc_simulation_panel 2 card0-eDP-1 intel_backlight 48000 96000
    ddc_simulation_monitor 5 card0-DP-1 brightness 31 max 100
    ddc_simulation_monitor 6 card0-DP-2 ddc 0
    ddc_simulation_monitor 7 card0-HDMI-A-1 edid 0
    ddc_simulation_monitor 8 card1-HDMI-A-2 brightness 70 max 80
    # The hint of each -1; ddcutil 0.9.9 (Debian 11) lists no connectors at all.
    local connector hint old='lists no DRM connector lines'
    while IFS='|' read -r connector hint; do
        rm -f "$CACHE"
        agree "no cache: $connector" "$connector" "$hint"
        "$B" get DP-1 >/dev/null
        agree "fresh cache: $connector" "$connector" "$hint"
    done <<EOT
eDP-1|
DP-1|$old
DP-2|DP-2 is listed as "Invalid display".*switch DDC/CI on|$old
HDMI-A-1|nothing is plugged into HDMI-A-1 \(the kernel says disconnected\)
HDMI-A-2|$old
DP-9|no connector "DP-9" \(it has DP-1 \(SIM DP-1\), DP-2 \(SIM DP-2\), HDMI-A-1, HDMI-A-2 \(SIM HDMI-A-2\), eDP-1;
EOT
    rm -f "$CACHE"
    agree "the kernel's answer" DP-1 "$old"
    # (ddcutil 0.9.9 names no connector, so no block of its is ever judged.)
    lists_connectors() { [ "$mode" != debian-11 ]; }
    lists_connectors && expect "… the kernel confirms DP-1's bus" \
        json_holds '[.connectors[0].steps[] | select(.step == "address") | .details] == [{"drm_connector": "card0-DP-1", "bus": 5,
            "kernel": "confirmed", "kernel_bus": 5, "listing_from_cache": false, "listing_trusted": true, "addressed": true}]' \
        "$WORK/doctor.json"
    rm -f "$CACHE"
    agree "PATH unset" DP-1 "$old" env -u PATH
    rm -f "$CACHE"
    agree "an empty environment" DP-1 "$old" env -i

    # Listings another user planted, dated far ahead: the kernel's word
    # decides, the request runs a fresh detect, and the doctor says so and
    # names the file, its owner and its removal, never a group or a rule.
    if can_switch_user; then
        local planted kernel
        while IFS='|' read -r planted kernel; do
            printf '%b' "$planted" >"$CACHE" && chown nobody "$CACHE" && touch -d @4102444800 "$CACHE"
            : >"$CALLS"
            agree "nobody's listing: $planted" DP-1 "$old"
            lists_connectors && expect "… the kernel: ${kernel:-no bus to ask about}" json_holds "[.connectors[0].steps[] | select(.step == \"address\")][0] |
                .status == \"warning\" and .details.kernel == ${kernel:+\"}${kernel:-null}${kernel:+\"} and .details.listing_trusted == false" \
                "$WORK/doctor.json"
            lists_connectors && expect "… its hint: the file, its owner, its removal" grep -Eq "^the listing gives card0-DP-1 .*afresh while /tmp/ddcutil_detect_cache.txt \(nobody's, .*\) is there: remove it: rm -f /tmp/ddcutil_detect_cache.txt$" \
                <<<"$(jq -r '[.connectors[0].steps[] | select(.step == "address")][0].hint' "$WORK/doctor.json")"
            expect "… no group, no rule" bash -c "! jq -r '.. | .hint? // empty' '$WORK/doctor.json' | grep -Eq 'usermod|\.rules'"
            lists_connectors && expect "… a second detect" json_holds '[.connectors[0].steps[] | select(.step == "detect") | .details.again] == [false, true]' \
                "$WORK/doctor.json"
            expect "… HDMI-A-2's bus never addressed" bash -c "! grep -q -- '--bus 8' '$CALLS'"
        done <<EOT
Display 1\n   I2C bus:  /dev/i2c-8\n   DRM connector:           card0-DP-1\n|contradicted
Display 1\n   I2C bus:  /dev/i2c-77\n   DRM connector:           card0-DP-1\n|contradicted
Display 1\n   DRM connector:           card0-DP-1\n|
EOT
        rm -f "$CACHE"
    fi
    # The whole machine at once: every connector, then the machine's checks.
    rm -f "$CACHE"
    snapshot >"$WORK/before"
    local status=0
    "$D" --json >"$WORK/all.json" 2>"$WORK/all.err" || status=$?
    snapshot >"$WORK/after"
    expect "every connector: the answers of brightness" [ "$(jq -r '.connectors[] | "\(.connector) \(.answer)"' "$WORK/all.json")" = \
        "$(for connector in DP-1 DP-2 HDMI-A-1 HDMI-A-2 eDP-1; do echo "$connector $("$B" get "$connector")"; done)" ]
    expect "every connector: status 1, as one answers -1" [ "$status" = 1 ]
    expect "every connector: the machine's checks" json_holds '.machine | length > 5' "$WORK/all.json"
    expect "every connector: nothing changed" cmp -s "$WORK/before" "$WORK/after"

    # An SMBus controller's bus and a connector the kernel names no bus for
    # (NVIDIA's own driver): the kernel's answer for root's listing and for
    # another user's, and the SMBus never addressed.
    if can_switch_user; then
        ddc_simulation_clear
        ddc_simulation_monitor 5 card0-DP-1 brightness 31
        ddc_simulation_smbus 9 brightness 55
        ddc_simulation_unlinked_monitor 8 card1-HDMI-A-2 brightness 80
        chmod 666 /dev/i2c-* "$DDC_SIMULATION_DIR"/i2c-*
        local owner drm bus trusted again
        while IFS='|' read -r owner drm bus kernel trusted again; do
            printf 'Display 1\n   I2C bus:  /dev/i2c-%s\n   DRM connector:           %s\n' "$bus" "$drm" >"$CACHE"
            chown "$owner" "$CACHE" && touch -d @4102444800 "$CACHE"
            : >"$CALLS"
            agree "$owner's listing: $drm on /dev/i2c-$bus" "${drm#*-}" "$old"
            lists_connectors && expect "… the kernel: $kernel; trusted: $trusted; a second detect: $again" json_holds "
                ([.connectors[0].steps[] | select(.step == \"address\")][0].details | .kernel == \"$kernel\" and
                 .listing_trusted == $trusted) and
                ([.connectors[0].steps[] | select(.step == \"detect\") | .details.again] == ([false] + if $again then [true] else [] end))" \
                "$WORK/doctor.json"
            expect "… the SMBus never addressed" bash -c "! grep -q -- '--bus 9' '$CALLS'"
        done <<EOT
root|card0-DP-1|9|contradicted|true|true
root|card1-HDMI-A-2|8|silent|true|false
nobody|card1-HDMI-A-2|8|silent|false|true
EOT
        rm -f "$CACHE"
    fi

    # A user who may not open five other buses (brightness_real_ddcutil.sh).
    if can_switch_user; then
        ddc_simulation_closed_buses_desk
        : >"$CALLS" && chmod 666 "$CALLS"
        mkdir -p /tmp/user-home && chown nobody /tmp/user-home
        for connector in DP-1 DP-2; do
            rm -f "$CACHE"
            agree "as a user who may not open five other buses: $connector" "$connector" \
                "no read-write access to /dev/i2c-4 for nobody \\(root:root 0600\\)|$old" as_nobody env HOME=/tmp/user-home
        done
    fi

    # Eleven monitors: a listing of more than 4096 bytes.
    ddc_simulation_eleven_monitors_desk
    rm -f "$CACHE"
    agree "eleven monitors: the last one" DP-11 "$old"

    # A monitor excluded in ddcutilrc (ddcutil 1 refuses the whole file).
    ddc_simulation_excluded_monitor_desk
    for connector in DP-3 DP-2; do
        rm -f "$CACHE"
        agree "an excluded monitor in ddcutilrc: $connector" "$connector" \
            "ddcutil before 2.0 knows no --ignore-mmid|DP-3.s monitor is excluded .*--ignore-mmid SIM-SIM_DP_3-5|$old"
    done
    rm "$HOME/.config/ddcutil/ddcutilrc"
}

case $mode in
    fixtures) fixtures ;;
    machine | debian-11 | debian-13 | debian-unstable) real_ddcutil ;;
    *) echo "usage: $0 fixtures|machine|debian-11|debian-13|debian-unstable" >&2; exit 2 ;;
esac
finish
