#!/usr/bin/env bash
# contrib/i3bar/sysstats-i3bar as the status command of the real swaybar,
# in a headless sway on the simulated laptop: swaybar takes the stream as
# the i3bar protocol (a hot CPU's block is drawn in swaybar's urgent colours,
# which plain text never gets), and the figures reach the picture.
. "$(dirname "$0")/lib.sh"
. "$SOURCE_DIR/scripts/lib/status_bars.sh"
bars_enter_pid_namespace "$0" "$@"
bars_versions "${1:-}"

reason=$(bars_user_possible) || { echo "SKIP: $reason"; exit 77; }
bars_require_tools sway swaybar grim jq setpriv
sandbox_laptop
bars_prepare_user "$BIN_DIR"

# swaybar's default colours: the bar's background, and an urgent block's.
BACKGROUND=000000
URGENT=900000

sway_start 1000x100 'bar {' 'position top' 'status_command sysstats-i3bar 1s' '}'
expect "swaybar draws its bar" wait_for 5 has_colour "$BACKGROUND"
sleep 2
expect "a cool CPU: no urgent block" has_no_colour "$URGENT"
sandbox_laptop_cpu_at 97000
expect "a hot CPU: the temperature block in the urgent colours" wait_for 5 has_colour "$URGENT"
sway_stop
finish
