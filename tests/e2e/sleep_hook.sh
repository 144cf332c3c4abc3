#!/usr/bin/env bash
# The system-sleep hook of packaging/, run with the arguments systemd-sleep
# gives it ("pre" or "post", then the kind of sleep; SYSTEMD_SLEEP_ACTION in
# the environment): it removes the detect cache after a resume only,
# whatever another user planted at its name, and says nothing when there is
# no cache. What it moved aside is deleted in a unit of systemd's (a
# stand-in systemd-run here), or in place for a bounded time where
# systemd-run fails or its manager never answers.
. "$(dirname "$0")/lib.sh"
. "$SOURCE_DIR/tests/e2e/systemd_units.sh"
. "$SOURCE_DIR/tests/e2e/planted_cache.sh"
if ! read_only_machine_root; then
    echo "SKIP: / cannot be made read-only in this namespace, and the removal must not reach the machine's files"
    exit 77
fi
use_systemd_run_stand_in

hook=$SOURCE_DIR/packaging/brightness-detect-cache
cache=/tmp/ddcutil_detect_cache.txt
expect "the hook is executable" [ -x "$hook" ]
# Bounded: a hook that opened a FIFO at the name would wait for ever.
sleep_hook() { timeout 5 env SYSTEMD_SLEEP_ACTION="$2" "$hook" "$@"; }
gone() { [ ! -e "$1" ] && [ ! -L "$1" ]; }
deleted() { gone "$cache" && wait_for_units && nothing_aside; }
deleted_in_place() { gone "$cache" && nothing_aside; }

for kind in suspend hibernate hybrid-sleep suspend-then-hibernate; do
    printf 'Display 1\n' >"$cache"
    check "pre $kind: nothing printed" "" 0 sleep_hook pre "$kind"
    expect "pre $kind: the cache stays" [ "$(cat "$cache")" = "Display 1" ]
    check "post $kind: nothing printed" "" 0 sleep_hook post "$kind"
    expect "post $kind: the cache is gone" deleted
done

printf 'keep\n' >"$WORK/target"
rm -f "$cache" && ln -s "$WORK/target" "$cache"
check "post with a link at the cache's name" "" 0 sleep_hook post suspend
expect "the link is gone" deleted
expect "the link's target is untouched" [ "$(cat "$WORK/target")" = keep ]

rm -f "$cache" && mkfifo "$cache"
check "post with a FIFO at the cache's name: removed without waiting for a writer" "" 0 \
    sleep_hook post suspend
expect "the FIFO is gone" deleted

check "post without a cache: nothing printed, status 0" "" 0 sleep_hook post suspend
check "pre without a cache" "" 0 sleep_hook pre suspend

rm -rf "$cache" && mkdir -p "$cache/sub" && touch "$cache/sub/file"
check "pre with a planted directory" "" 0 sleep_hook pre suspend
expect "pre: the directory stays" [ -f "$cache/sub/file" ]
# The arguments, if any, go in front (a tracer).
after_resume() { "$@" timeout 5 env SYSTEMD_SLEEP_ACTION=suspend "$hook" post suspend; }
check_planted_cache_removal "post" after_resume

# Without a unit of systemd's, the deletion runs in place for a bounded
# time: systemd-run fails, or (the real one) its manager takes the
# connection and never answers. Neither holds the resume for long.
rm -rf "$cache" && mkdir -p "$cache/sub" && touch "$cache/sub/file"
SYSTEMD_RUN_MODE=fail check "post, systemd-run fails: nothing printed" "" 0 sleep_hook post suspend
expect "… deleted in place" deleted_in_place
mount -t tmpfs sleep-hook-run /run
if silent_manager_start; then
    mkdir -p "$cache/sub" && touch "$cache/sub/file"
    start_ms=$(($(date +%s%N) / 1000000))
    check "post, a manager that never answers: nothing printed" "" 0 env PATH="${PATH#"$SYSTEMD_RUN_DIR/bin:"}" \
        timeout 20 env SYSTEMD_SLEEP_ACTION=suspend "$hook" post suspend
    took_ms=$(($(date +%s%N) / 1000000 - start_ms))
    expect "… the hook ended within 10 s (in $took_ms ms)" [ "$took_ms" -lt 10000 ]
    expect "… deleted in place" deleted_in_place
    silent_manager_stop
else
    fail_case "a manager that never answers: its socket is listening"
fi

finish
