#!/usr/bin/env bash
# contrib/i3bar/sysstats-i3bar on the simulated laptop: the i3bar protocol
# that swaybar and i3bar read (a header, then an endless array of status
# lines), with the figures of this build's sysstats in its blocks.
. "$(dirname "$0")/lib.sh"
. "$SOURCE_DIR/scripts/lib/status_bars.sh"
bars_versions "${1:-}"
command -v jq >/dev/null || { echo "SKIP: jq is not installed (scripts/setup installs it)"; exit 77; }
sandbox_laptop
export PATH="$BIN_DIR:/usr/bin:/bin"
ADAPTER=$SOURCE_DIR/contrib/i3bar/sysstats-i3bar

timeout 10 "$ADAPTER" 0s 2>"$WORK/err" | head -n 5 >"$WORK/out"
# What cannot move: the simulated sensor's temperature. The other figures
# (the disk's too, under other programs' writes) are checked for their shape.
temp=$(timeout 5 sysstats 0s 2>/dev/null | head -n 1 | jq -r .cputemp)
float='[0-9]+\.[0-9]'
expect "the header: version 1" [ "$(head -n 1 "$WORK/out" | jq -c .)" = '{"version":1}' ]
expect "the endless array opens" [ "$(sed -n 2p "$WORK/out")" = '[' ]
# The lines after the header, closed, make one JSON array of status lines.
expect "the stream is a JSON array of arrays of blocks" \
    sh -c "{ sed -n '2,\$p' '$WORK/out'; echo ']'; } | jq -e 'length == 3 and all(.[1:][]; length == 4 and all(.[]; has(\"full_text\") and has(\"name\")))' >/dev/null"
texts=$(sed -n 4p "$WORK/out" | sed 's/^,//' | jq -r 'map(.full_text) | join("|")')
expect "the blocks hold every figure (got: $texts)" \
    grep -Eqx "CPU $float%\\|$temp°C\\|mem $float%  $float GiB\\|disk $float%" <<<"$texts"

# Each status line goes out as its sysstats line comes: the first within the
# feed's first 50 ms or so, not when a pipe buffer has filled up.
ms=$(ms_until_lines 4 "$ADAPTER" 1s)
expect "the first status line within 500 ms (took $ms ms)" [ "$ms" -lt 500 ]

# The temperature block's own level, from the sensor (the levels of the
# other blocks follow the build machine's load: tests/e2e/bar_feeds.sh
# checks each block's level on fixed lines).
temperature_block() { timeout 10 "$ADAPTER" 0s 2>/dev/null | sed -n '4{s/^,//;p;q}' | jq -c '.[] | select(.name == "cputemp")'; }
sandbox_laptop_cpu_at 97000
expect "a hot CPU: the temperature block is urgent" [ "$(temperature_block)" = '{"name":"cputemp","full_text":"97°C","urgent":true}' ]
sandbox_laptop_cpu_at 85000
expect "a warm CPU: the temperature block is orange, not urgent" \
    [ "$(temperature_block)" = '{"name":"cputemp","full_text":"85°C","color":"#FFB86C"}' ]
expect "nothing on standard error but the feed's end" [ -z "$(grep -vx 'error: BrokenPipe' "$WORK/err")" ]
finish
