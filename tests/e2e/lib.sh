# Shared helpers of the end-to-end tests: a private mount namespace in which
# fixture trees stand in for the kernel's files, a stand-in ddcutil, and the
# checks of checks.sh.
#
# A test script sources this file first; it re-executes itself inside the
# sandbox. BIN_DIR names the directory with the built programs.

set -u

: "${BIN_DIR:?BIN_DIR must name the directory of the built programs}"
BIN_DIR=$(cd "$BIN_DIR" && pwd)

export BIN_DIR
SOURCE_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$SOURCE_DIR/scripts/lib/sandbox.sh"
sandbox_enter "$0" "$@" || exit

# Everything the tests make lives in tmpfs mounts that vanish with the namespace.
sandbox_mount_tmp_and_class "$SOURCE_DIR" "$BIN_DIR"
WORK=$(mktemp -d /tmp/e2e.XXXXXX)

# Under the sanitizers the programs are linked dynamically: the loader makes
# system calls of its own, so the checks of exact call sequences are left to
# the plain build. LeakSanitizer cannot run under ptrace: traced runs go
# without it.
sanitized() { [ -n "${E2E_SANITIZED:-}" ]; }
# Full paths: some checks run it with PATH unset or empty.
TRACE="$(command -v env) ASAN_OPTIONS=detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS} $(command -v strace)"

. "$SOURCE_DIR/tests/e2e/checks.sh"

# A stand-in ddcutil first on PATH (tests/e2e/ddcutil-stand-in): it records
# its calls in $DDC_DIR/calls and plays $DDC_DIR/<subcommand>.sh.
# play SUBCOMMAND SNIPPET: what the stand-in does for that subcommand.
use_ddcutil_stand_in() {
    export DDC_DIR=$WORK/ddc
    mkdir -p "$DDC_DIR" "$WORK/bin"
    cp "$SOURCE_DIR/tests/e2e/ddcutil-stand-in" "$WORK/bin/ddcutil"
    export PATH="$WORK/bin:/usr/bin:/bin"
}
play() { printf '%s\n' "$2" >"$DDC_DIR/$1.sh"; }

# real_ddcutil_or_skip RELEASE: the simulated monitors' shell side
# (scripts/lib/ddc_simulation.sh) and, in $root, the root whose unmodified
# ddcutil the test runs (machine, or a Debian release of
# scripts/lib/ddcutil_root.sh); skips (77) saying why where either cannot be.
real_ddcutil_or_skip() {
    local reason
    : "${DDC_SIMULATION_LIBRARY:?DDC_SIMULATION_LIBRARY must name the built simulated_monitors.so}"
    . "$SOURCE_DIR/scripts/lib/ddc_simulation.sh"
    if ! ddc_simulation_possible 2>&1; then
        echo "SKIP: the simulated monitors cannot run here (above)"
        exit 77
    fi
    if ! reason=$(ddcutil_release_root "$1" 2>&1 >"$WORK/root"); then
        printf '%s\n' "$reason"
        echo "SKIP: no $1 root with its ddcutil (above): its cases cannot run"
        exit 77
    fi
    root=$(cat "$WORK/root")
}

# The backlight devices that the panel cases read, one rule of the search
# or of the arithmetic each: connectors eDP-1 (49 %), LVDS-1, eDP-9 (no card
# digits), eDP-7 (only the first "card" counts), eDP-10, eDP-3 (a trailing
# blank), eDP-4 (maximum 0), eDP-5 (beyond 8 bits), eDP-6 (beyond 32 bits),
# eDP-11 (a maximum that does not read), eDP-12 (exactly 2.55 times the
# maximum: 255), eDP-8 (an entry that is no link); acpi_video0 names none.
panel_fixture_devices() {
    sandbox_backlight acpi_video0 ../../0000:00:02.0 '10\n' '10\n'
    sandbox_backlight intel_backlight ../../card1-eDP-1 '127\n' '255\n'
    sandbox_backlight lvds ../../card0-LVDS-1/more/parts '50\n' '100\n'
    sandbox_backlight bare ../../card-eDP-9 '0\n' '100\n'
    sandbox_backlight first_only ../../devices/drm/card0/card0-eDP-7 '1\n' '100\n'
    sandbox_backlight long_name ../../card2-eDP-10 '100\n' '100\n'
    sandbox_backlight spaced ../../card3-eDP-3 '40 \n' '100\n'
    sandbox_backlight zero_max ../../card3-eDP-4 '40\n' '0\n'
    sandbox_backlight too_bright ../../card3-eDP-5 '653\n' '255\n'
    sandbox_backlight huge ../../card3-eDP-6 '4294967295\n' '4294967295\n'
    sandbox_backlight bad_max ../../card3-eDP-11 '40\n' 'x\n'
    sandbox_backlight at_the_top ../../card3-eDP-12 '255\n' '100\n'
    mkdir -p /sys/class/backlight/not_a_link && ln -s ../../card9-eDP-8 /sys/class/backlight/not_a_link/device
}

# ms_until_lines LINES COMMAND...: milliseconds from the start of the
# command until LINES lines of its output have arrived (not until it ends:
# a feed goes on after its reader has gone, until its next write fails).
ms_until_lines() {
    local count=$1 start
    shift
    start=$(date +%s%N)
    timeout 30 "$@" 2>/dev/null | { head -n "$count" >/dev/null; date +%s%N >"$WORK/stamp"; }
    echo $((($(cat "$WORK/stamp") - start) / 1000000))
}
