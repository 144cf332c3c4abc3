#!/usr/bin/env bash
# The system-sleep hook of packaging/, run with the arguments systemd-sleep
# gives it ("pre" or "post", then the kind of sleep; SYSTEMD_SLEEP_ACTION in
# the environment): it removes the detect cache after a resume only,
# whatever another user planted at its name, and says nothing when there is
# no cache.
. "$(dirname "$0")/lib.sh"

hook=$SOURCE_DIR/packaging/brightness-detect-cache
cache=/tmp/ddcutil_detect_cache.txt
expect "the hook is executable" [ -x "$hook" ]
# Bounded: a hook that opened a FIFO at the name would wait for ever.
sleep_hook() { timeout 5 env SYSTEMD_SLEEP_ACTION="$2" "$hook" "$@"; }
gone() { [ ! -e "$1" ] && [ ! -L "$1" ]; }

for kind in suspend hibernate hybrid-sleep suspend-then-hibernate; do
    printf 'Display 1\n' >"$cache"
    check "pre $kind: nothing printed" "" 0 sleep_hook pre "$kind"
    expect "pre $kind: the cache stays" [ "$(cat "$cache")" = "Display 1" ]
    check "post $kind: nothing printed" "" 0 sleep_hook post "$kind"
    expect "post $kind: the cache is gone" gone "$cache"
done

printf 'keep\n' >"$WORK/target"
rm -f "$cache" && ln -s "$WORK/target" "$cache"
check "post with a link at the cache's name" "" 0 sleep_hook post suspend
expect "the link is gone" gone "$cache"
expect "the link's target is untouched" [ "$(cat "$WORK/target")" = keep ]

rm -f "$cache" && mkfifo "$cache"
check "post with a FIFO at the cache's name: removed without waiting for a writer" "" 0 \
    sleep_hook post suspend
expect "the FIFO is gone" gone "$cache"

check "post without a cache: nothing printed, status 0" "" 0 sleep_hook post suspend
check "pre without a cache" "" 0 sleep_hook pre suspend

rm -rf "$cache" && mkdir -p "$cache/sub" && touch "$cache/sub/file"
check "pre with a planted directory" "" 0 sleep_hook pre suspend
expect "pre: the directory stays" [ -f "$cache/sub/file" ]
# The arguments, if any, go in front (a tracer).
after_resume() { "$@" timeout 5 env SYSTEMD_SLEEP_ACTION=suspend "$hook" post suspend; }
. "$SOURCE_DIR/tests/e2e/planted_cache.sh"
check_planted_cache_removal "post" after_resume

finish
