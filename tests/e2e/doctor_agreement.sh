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
both() {  # both NAME CONNECTOR [COMMAND...]
    agree "$@"
    local name=$1 connector=$2
    shift 2
    agree_for_people "$name" "$@" "$D" "$connector"
}

fixtures() {
    # Panels: the devices of brightness_panel.sh.
    both "no backlight class" eDP-1
    panel_fixture_devices
    for connector in eDP-1 LVDS-1 eDP-9 eDP-7 eDP-1x eDP-10 eDP eDP-8 eDP-3 eDP-4 eDP-5 eDP-6 eDP-11 eDP-12 eDP-2; do
        both "panel $connector" "$connector"
    done
    if can_switch_user; then
        both "panel as a user who may not write it" eDP-1 as_nobody
    fi

    # Monitors: the stand-in ddcutil of brightness_monitor.sh.
    use_ddcutil_stand_in
    chmod 755 "$WORK" "$DDC_DIR" "$WORK/bin"
    CALLS=$DDC_DIR/calls
    sandbox_drm_connector card1-DP-1 6
    listing() { printf 'Display %s\n   I2C bus:  /dev/i2c-6\n   DRM connector:           card1-%s\n' "$1" "$2"; }
    fresh_cache() { rm -rf "$CACHE"; printf '%b' "$1" >"$CACHE"; }
    local value_line='VCP code 0x10 (Brightness                    ): current value =    31, max value =   100'
    play detect "printf 'Display 1\n   I2C bus:  /dev/i2c-6\n   DRM connector:           card1-DP-1\nInvalid display\n   DRM connector:           card1-DP-4\n'"
    play getvcp "echo '$value_line'"
    rm -f "$CACHE"
    both "no cache: a detect run" DP-1
    "$B" get DP-1 >/dev/null  # now cached
    both "fresh cache" DP-1
    both "connector of an invalid display block" DP-4
    both "connector missing from a fresh cache" HDMI-A-1
    both "a lower-case panel name is a monitor" edp-1
    for number in 7 0 255; do
        fresh_cache "$(printf 'Display %s\n   DRM connector:           card1-DP-2\n' "$number")"
        both "display number $number, no bus" DP-2
    done
    for bus in 0 300 4294967295; do
        fresh_cache "$(printf 'Display 2\n I2C bus: /dev/i2c-%s\n I2C bus: /dev/i2c-9\n DRM connector: card0-DP-2\n' "$bus")"
        sandbox_drm_connector card0-DP-2 "$bus"
        both "bus $bus" DP-2
    done
    for header in 'Display 3\nDisplay 256' 'Display 3\nDisplay x' 'Display 1\nDisplay x DRM connector: card0-DP-1\nDisplay 9' \
        '   DRM connector: card0-DP-1\nDisplay 1' 'Display 1\nPhantom display' 'Display 1\nDDC_disabled'; do
        fresh_cache "$header\n DRM connector: card0-DP-1\n"
        both "listing: $header" DP-1
    done

    fresh_cache "$(listing 1 DP-1)"
    local value
    while IFS='|' read -r name value; do
        play getvcp "$value"
        both "value: $name" DP-1
    done <<EOT
several spaces|echo 'current value =       42, max value = 100'
no comma after it|echo 'current value = 42'
first of two|echo 'current value = 11, current value = 22,'
256 is too large|echo 'current value = 256, max'
leading plus|echo 'current value = +5, max'
no value|echo 'Display not found'
non-zero exit with a value|echo '$value_line'; exit 2
killed by a signal|echo '$value_line'; kill -KILL \$\$
value on stderr only|echo '$value_line' >&2
stderr is dropped|echo 'noise' >&2; echo '$value_line'
512 bytes of output|printf 'current value = 9, %493s' x
513 bytes of output|printf 'current value = 9, %494s' x
65536 bytes on stderr|head -c 65536 /dev/zero >&2; echo 'current value = 9, x'
65537 bytes on stderr|head -c 65537 /dev/zero >&2; echo 'current value = 9, x'
escape sequences and bytes that are not UTF-8|printf '\033[2J\377\376 current value = x\033]0;t\007, max\n' >&2; printf '\033[31mcurrent value = 1\377, max'
EOT
    play getvcp "echo '$value_line'"

    # The search through PATH, as brightness_monitor.sh tries it.
    mkdir -p "$WORK/noexec" "$WORK/nothing"
    printf '#!/bin/sh\necho "current value = 77, x"\n' >"$WORK/noexec/ddcutil" && chmod 644 "$WORK/noexec/ddcutil"
    both "PATH unset" DP-1 env -u PATH
    for empty in '' ':'; do both "PATH '$empty'" DP-1 env PATH="$empty"; done
    both "non-executable first, real one later" DP-1 env PATH="::$WORK/noexec:$WORK/nothing:$WORK/bin"
    both "non-executable and absent elsewhere" DP-1 env PATH="$WORK/noexec:$WORK/nothing"
    both "no ddcutil" DP-1 env PATH="$WORK/nothing"

    # The cache: its age (away from the boundary, which the two runs a
    # second apart could straddle), size, type and owner.
    local now
    for age in 3590 3610 -86400; do
        fresh_cache "$(listing 1 DP-1)"
        now=$(date +%s)
        touch -d "@$((now - age))" "$CACHE"
        both "cache $age s old" DP-1
    done
    head -c 65536 /dev/zero | tr '\0' ' ' >"$WORK/65536"
    listing 3 DP-1 | dd of="$WORK/65536" bs=1 seek=$((65536 - $(listing 3 DP-1 | wc -c))) conv=notrunc status=none
    cp "$WORK/65536" "$CACHE"
    both "fresh cache of 65536 bytes" DP-1
    printf ' ' >>"$CACHE"
    both "fresh cache of 65537 bytes" DP-1
    : >"$CACHE"
    both "fresh empty cache" DP-1
    fresh_cache "$(listing 1 DP-1)" && touch -d "@$(($(date +%s) - 7200))" "$CACHE"
    play detect "echo 'Display 9'; exit 1"
    both "detect fails" DP-1
    play detect "printf '%65537s' x"
    both "detect over 65536 bytes" DP-1
    play detect "cat '$WORK/65536'"
    both "detect of exactly 65536 bytes" DP-1
    play detect "printf 'Display 1\n   DRM connector:           card1-DP-1\n'"
    rm -f "$CACHE" && printf 'Display 5\n DRM connector: card0-DP-1\n' >"$WORK/planted" && ln -s "$WORK/planted" "$CACHE"
    both "a link at the cache's name" DP-1
    rm -f "$CACHE" && mkfifo "$CACHE"
    both "a FIFO at the cache's name" DP-1 timeout 20
    rm -f "$CACHE" && mkdir "$CACHE"
    both "a directory at the cache's name" DP-1
    rm -rf "$CACHE" && ln -s /dev/zero "$CACHE"
    both "a link to /dev/zero" DP-1 timeout 20
    rm -f "$CACHE"
    # A planted fresh cache with control sequences, bytes that are not
    # UTF-8 and a header line of 60 KiB.
    { printf 'Invalid display \033[2J\033]0;owned\007 \377\300\200 %61000s\n DRM connector: card0-DP-1\n' x; } >"$CACHE"
    both "a hostile cache" DP-1
    both "a hostile connector name" "$(printf 'DP-\033[2J\377')"
    both "a connector name of 100 KiB" "$(head -c 102400 /dev/zero | tr '\0' D)"
    rm -f "$CACHE"
    # A file-size limit (in KiB) below the listing of 64 KiB, above what
    # the test itself writes.
    play detect "cat '$WORK/65536'"
    (ulimit -f 16; both "a file-size limit below the listing" DP-1)
    if can_switch_user; then
        chmod 1777 /tmp && chmod 666 "$DDC_DIR"/*
        fresh_cache "$(listing 1 DP-1)" && touch -d "@$(($(date +%s) - 7200))" "$CACHE"
        both "another user's stale cache" DP-1 as_nobody
        touch "$CACHE"
        both "another user's fresh cache" DP-1 as_nobody
        rm -f "$CACHE" && mkdir "$CACHE"
        both "another user's directory at the cache's name" DP-1 as_nobody
        rm -rf "$CACHE"
    fi
    # A full /tmp: the sandbox's own tmpfs, filled up to 40 KiB, less than
    # the listing of 64 KiB and more than the test's own files take.
    if mount -o remount,size=$(( $(df --output=used -k /tmp | tail -n 1) + 1024 ))k /tmp 2>/dev/null; then
        dd if=/dev/zero of=/tmp/filler bs=4k 2>/dev/null
        truncate -s -40K /tmp/filler
        rm -f "$CACHE"
        both "a full /tmp" DP-1
        rm -f /tmp/filler
    fi
    play detect "printf 'Display 1\n   DRM connector:           card1-DP-1\n'"

    # Usage: status 2 and the usage on standard error; --help on standard output.
    EXPECT_STDERR="brightness-doctor: unknown option --bogus\n$("$D" --help)\n" check "an unknown option" '' 2 "$D" --bogus DP-1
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
    local connector
    for connector in eDP-1 DP-1 DP-2 HDMI-A-1 HDMI-A-2 DP-9; do
        rm -f "$CACHE"
        agree "no cache: $connector" "$connector"
        "$B" get DP-1 >/dev/null
        agree "fresh cache: $connector" "$connector"
    done
    rm -f "$CACHE"
    agree "PATH unset" DP-1 env -u PATH
    rm -f "$CACHE"
    agree "an empty environment" DP-1 env -i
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

    # A user who may not open five other buses (brightness_real_ddcutil.sh).
    if can_switch_user; then
        ddc_simulation_closed_buses_desk
        : >"$CALLS" && chmod 666 "$CALLS"
        mkdir -p /tmp/user-home && chown nobody /tmp/user-home
        for connector in DP-1 DP-2; do
            rm -f "$CACHE"
            agree "as a user who may not open five other buses: $connector" "$connector" as_nobody env HOME=/tmp/user-home
        done
    fi

    # Eleven monitors: a listing of more than 4096 bytes.
    ddc_simulation_eleven_monitors_desk
    rm -f "$CACHE"
    agree "eleven monitors: the last one" DP-11

    # A monitor excluded in ddcutilrc (ddcutil 1 refuses the whole file).
    ddc_simulation_excluded_monitor_desk
    for connector in DP-3 DP-2; do
        rm -f "$CACHE"
        agree "an excluded monitor in ddcutilrc: $connector" "$connector"
    done
    rm "$HOME/.config/ddcutil/ddcutilrc"
}

case $mode in
    fixtures) fixtures ;;
    machine | debian-11 | debian-13 | debian-unstable) real_ddcutil ;;
    *) echo "usage: $0 fixtures|machine|debian-11|debian-13|debian-unstable" >&2; exit 2 ;;
esac
finish
