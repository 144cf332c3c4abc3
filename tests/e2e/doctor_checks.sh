# Checks shared by the tests of brightness-doctor (doctor_agreement.sh,
# doctor_causes.sh), sourced after lib.sh. CALLS names the file in which
# ddcutil (the stand-in or the simulation's wrapper) records its runs.
CACHE=/tmp/ddcutil_detect_cache.txt
CALLS=${CALLS:-/dev/null/none}

# Both programs from where another user can run them, whatever the
# checkout's permissions (a clone under a directory of mode 0700, as
# mktemp -d makes, is no one else's to enter).
USER_BIN=/tmp/doctor-bin
mkdir -p "$USER_BIN" && cp "$BIN_DIR/brightness-doctor" "$BIN_DIR/brightness" "$USER_BIN/" && chmod 755 "$USER_BIN" "$USER_BIN"/*
D=$USER_BIN/brightness-doctor
B=$USER_BIN/brightness
as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
can_switch_user() { id nobody >/dev/null 2>&1 && command -v setpriv >/dev/null && as_nobody true 2>/dev/null; }

# What a run of the doctor may not change: the detect cache (its type,
# owner, mode, size, time and bytes), the names in /tmp (a temporary file
# beside the cache would show; the simulation's own ddcutil caches aside),
# every backlight's brightness and the simulated monitors' values.
snapshot() {
    stat -c '%F %U %a %s %Y' "$CACHE" 2>/dev/null || echo "no cache"
    [ -f "$CACHE" ] && [ ! -L "$CACHE" ] && cksum <"$CACHE"
    ls -A /tmp | grep -v '^ddcutil-cache\.'
    local file
    for file in /sys/class/backlight/*/brightness /tmp/ddc-simulation/i2c-*; do
        [ -f "$file" ] && printf '%s: %s\n' "$file" "$(cat "$file" 2>/dev/null | tr '\n' ' ')"
    done
    return 0
}

# json_holds FILTER FILE: whether the filter is true of the JSON file.
json_holds() { jq -e "$1" "$2" >/dev/null 2>&1; }

# doctor_field FIELD: a field of the last report's first connector.
doctor_field() { jq -r ".connectors[0].$1" "$WORK/doctor.json" 2>/dev/null; }

# agree NAME CONNECTOR HINT [COMMAND...]: brightness-doctor --json
# CONNECTOR, then brightness get CONNECTOR, each run through COMMAND (env,
# setpriv...) when one is given. The doctor's answer is the line brightness
# printed; its status is 0 for a value and 1 for -1; its standard error is
# empty, its JSON parses, and it changed nothing and set nothing. For -1 it
# names a failed step, its error and a hint that matches HINT (grep -E; a
# -1 without one fails); for a value no failed step and no hint.
agree() {
    local name=$1 connector=$2 pattern=$3 status=0 answer got
    shift 3
    snapshot >"$WORK/before"
    rm -f "$CALLS"
    "$@" "$D" --json "$connector" >"$WORK/doctor.json" 2>"$WORK/doctor.err" </dev/null || status=$?
    snapshot >"$WORK/after"
    answer=$(doctor_field answer)
    [ -n "${DOCTOR_HINT_LOG:-}" ] && printf "%s\t%s\t%s\n" "$name" "$("$@" "$B" get "$connector" 2>/dev/null </dev/null)" "$(doctor_field failed_step) $(doctor_field error) :: $(doctor_field hint)" >>"$DOCTOR_HINT_LOG"
    got=$("$@" "$B" get "$connector" 2>/dev/null </dev/null)
    expect "$name: the doctor's answer ($answer) is brightness's ($got)" [ "$answer" = "$got" ]
    expect "$name: status $status for $got" [ "$status" = "$([ "$got" = -1 ] && echo 1 || echo 0)" ]
    expect "$name: one JSON document, nothing on standard error$(head -c 200 "$WORK/doctor.err")" \
        bash -c "[ ! -s '$WORK/doctor.err' ] && jq -e '.connectors | length == 1' '$WORK/doctor.json' >/dev/null"
    expect "$name: the doctor changed nothing$(diff "$WORK/before" "$WORK/after" | head -n 4 | tr '\n' ' ')" \
        cmp -s "$WORK/before" "$WORK/after"
    expect "$name: the doctor set nothing" bash -c "! grep -q setvcp '$CALLS' 2>/dev/null"
    if [ "$got" = -1 ]; then
        expect "$name: a failed step and an error for -1" \
            json_holds '.connectors[0] | (.failed_step | type == "string") and (.error | type == "string")' "$WORK/doctor.json"
        expect "$name: the hint names the fix /$pattern/ (said: $(doctor_field hint))" \
            bash -c '[ -n "$1" ] && grep -Eq -- "$1" <<<"$2"' - "$pattern" "$(doctor_field hint)"
    else
        expect "$name: no failed step and no hint for a value" \
            json_holds '.connectors[0] | .failed_step == null and .error == null and .hint == null' "$WORK/doctor.json"
    fi
}

# cause NAME CONNECTOR STEP ERROR HINT [COMMAND...]: as agree, for a
# display that answers -1, failing at STEP with ERROR.
cause() {
    local name=$1 connector=$2 step=$3 error=$4 pattern=$5
    shift 5
    agree "$name" "$connector" "$pattern" "$@"
    expect "$name: -1" [ "$(doctor_field answer)" = -1 ]
    expect "$name: fails at $step (said: $(doctor_field failed_step))" [ "$(doctor_field failed_step)" = "$step" ]
    expect "$name: error $error (said: $(doctor_field error))" [ "$(doctor_field error)" = "$error" ]
}

# start_simulated_laptop VERSION: the simulated monitors of
# scripts/lib/ddc_simulation.sh with the real ddcutil of VERSION (machine,
# or a Debian release of scripts/lib/ddcutil_root.sh), waits a hundred
# times shorter, neither this machine's ddcutilrc nor its HOME; skips (77)
# saying why where they cannot run.
start_simulated_laptop() {
    local version=$1 root=
    real_ddcutil_or_skip "$version"
    if ! ddc_simulation_start "$DDC_SIMULATION_LIBRARY" "$root"; then
        echo "SKIP: the simulated /dev and /sys cannot be mounted in this namespace"
        exit 77
    fi
    ddc_simulation_sleep_divisor 100
    export PATH=/usr/bin:/bin HOME=$WORK/home
    mkdir -p "$HOME/.config/ddcutil"
    CALLS=$DDC_SIMULATION_DIR/calls
    if ! ddcutil --version >"$WORK/version" 2>&1; then
        cat "$WORK/version"
        echo "SKIP: the ddcutil of $version does not run with the simulated monitors preloaded (above)"
        exit 77
    fi
    echo "ddcutil under test: $(sed -n '1s/^ddcutil //p' "$WORK/version")${root:+ (from $root)}"
}

# install_our_files: our udev rules, the detect cache's program, the
# sysusers.d and modules-load.d entries and the sleep hook where udev and
# systemd read them, in this namespace (installed=1); where those
# directories do not exist here, none (installed empty).
install_our_files() {
    installed=
    [ -d /usr/lib/udev/rules.d ] && [ -d /usr/lib/sysusers.d ] && [ -d /usr/lib/modules-load.d ] &&
        [ -d /usr/lib/systemd/system-sleep ] || return 0
    local dir
    for dir in /usr/lib/udev /usr/lib/sysusers.d /usr/lib/modules-load.d /usr/lib/systemd/system-sleep \
        /etc/udev/rules.d /etc/modules-load.d /etc/sysusers.d; do
        [ -d "$dir" ] && mount -t tmpfs doctor-installed "$dir"
    done
    mkdir -p /usr/lib/udev/rules.d
    cp "$SOURCE_DIR"/packaging/*.rules /usr/lib/udev/rules.d/
    cp "$SOURCE_DIR/packaging/brightness-detect-cache" /usr/lib/udev/
    cp "$SOURCE_DIR/packaging/brightness-i2c.sysusers.conf" /usr/lib/sysusers.d/brightness-i2c.conf
    cp "$SOURCE_DIR/packaging/brightness-i2c.modules-load.conf" /usr/lib/modules-load.d/brightness-i2c.conf
    cp "$SOURCE_DIR/packaging/brightness-detect-cache" /usr/lib/systemd/system-sleep/
    installed=1
}

# healthy_laptop: its panel, a monitor on each card, every bus open to
# every user (as a seat's ACL or our group would make it for its user).
healthy_laptop() {
    ddc_simulation_clear
    ddc_simulation_panel 2 card0-eDP-1 intel_backlight 48000 96000
    ddc_simulation_monitor 5 card0-DP-1 brightness 60 max 100
    ddc_simulation_monitor 8 card1-HDMI-A-2 brightness 35 max 100
    chmod 666 /dev/i2c-* "$DDC_SIMULATION_DIR"/i2c-*
    : >"$CALLS" && chmod 666 "$CALLS"
    rm -rf "$CACHE"
    rm -f "$HOME/.config/ddcutil/ddcutilrc"
}
machine_check() {  # machine_check CHECK: "status|hint" of the last --json run's check
    jq -r --arg check "$1" '.machine[] | select(.check == $check) | "\(.status)|\(.hint)"' "$WORK/doctor.json"
}
