# One-line checks of a whole run (standard output, standard error, exit
# status) and plain assertions, with the closing line that test runners
# read. Sourced by lib.sh, and directly by tests that need no sandbox.
# WORK names a directory of the test's own for the captured streams.

passed=0
failed=0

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

# Bytes of a file, escaped, for comparisons.
bytes_of() { od -An -c "$1" | tr -s ' '; }
