# Shared helpers of the end-to-end tests: a private mount namespace in which
# fixture trees stand in for the kernel's files, and one-line checks of a
# whole run (standard output, standard error, exit status).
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

passed=0
failed=0

# Under the sanitizers the programs are linked dynamically: the loader makes
# system calls of its own, so the checks of exact call sequences are left to
# the plain build. LeakSanitizer cannot run under ptrace: traced runs go
# without it.
sanitized() { [ -n "${E2E_SANITIZED:-}" ]; }
# Full paths: some checks run it with PATH unset or empty.
TRACE="$(command -v env) ASAN_OPTIONS=detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS} $(command -v strace)"

pass() { passed=$((passed + 1)); }
fail_case() {
    failed=$((failed + 1))
    printf 'FAIL: %s\n' "$1"
    shift
    for line in "$@"; do printf '  %s\n' "$line"; done
}

# check NAME EXPECTED_STDOUT EXPECTED_STATUS COMMAND...
# EXPECTED_STDOUT is read with printf %b, so "49\n" means the three bytes.
# Standard error must be empty unless EXPECT_STDERR is set for the call.
check() {
    local name=$1 expected_out=$2 expected_status=$3
    shift 3
    local status=0
    "$@" >"$WORK/out" 2>"$WORK/err" </dev/null || status=$?
    local problems=()
    if ! cmp -s "$WORK/out" <(printf '%b' "$expected_out"); then
        problems+=("stdout: $(od -An -c "$WORK/out" | tr -s ' ' | head -c 300) expected: $(printf '%b' "$expected_out" | od -An -c | tr -s ' ')")
    fi
    if ! cmp -s "$WORK/err" <(printf '%b' "${EXPECT_STDERR:-}"); then
        problems+=("stderr: $(head -c 300 "$WORK/err") expected: ${EXPECT_STDERR:-(nothing)}")
    fi
    if [ "$status" != "$expected_status" ]; then
        problems+=("status: $status expected: $expected_status")
    fi
    if [ ${#problems[@]} -eq 0 ]; then pass; else fail_case "$name" "${problems[@]}"; fi
}

# expect NAME TEST_COMMAND...: a plain assertion.
expect() {
    local name=$1
    shift
    if "$@"; then pass; else fail_case "$name" "failed: $*"; fi
}

# The closing line that test runners read.
finish() {
    printf '%d passed, %d failed\n' "$passed" "$failed"
    [ "$failed" -eq 0 ]
}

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

# Bytes of a file, escaped, for comparisons.
bytes_of() { od -An -c "$1" | tr -s ' '; }
