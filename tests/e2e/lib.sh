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
