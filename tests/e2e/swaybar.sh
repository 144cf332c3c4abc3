#!/usr/bin/env bash
# contrib/i3bar/sysstats-i3bar as the status command of the real swaybar,
# in a headless sway on the simulated laptop: swaybar takes the stream as
# the i3bar protocol (a hot CPU's block is drawn in swaybar's urgent colours,
# which plain text never gets), and the figures reach the picture.
. "$(dirname "$0")/lib.sh"
. "$SOURCE_DIR/scripts/lib/status_bars.sh"
bars_enter_pid_namespace "$0" "$@"

reason=$(bars_user_possible) || { echo "SKIP: $reason"; exit 77; }
for tool in sway swaybar grim jq setpriv; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/setup installs it)"; exit 77; }
done
sandbox_laptop
bars_prepare_user "$BIN_DIR"

# swaybar's default colours: the bar's background, and an urgent block's.
BACKGROUND=000000
URGENT=900000
has_colour() {
    as_bar_user grim -t ppm -o HEADLESS-1 - | /usr/bin/python3 -c '
import sys
pixels = sys.stdin.buffer.read().split(b"\n", 3)[3]
colour = bytes.fromhex(sys.argv[1])
sys.exit(not any(pixels[i:i + 3] == colour for i in range(0, len(pixels), 3)))' "$1"
}
has_no_colour() { ! has_colour "$1"; }

sway_start 1000x100 'bar {' 'position top' 'status_command sysstats-i3bar 1s' '}'
expect "swaybar draws its bar" wait_for 5 has_colour "$BACKGROUND"
sleep 2
expect "a cool CPU: no urgent block" has_no_colour "$URGENT"
for sensor in temp1_input temp2_input temp3_input; do echo 97000 >"/sys/class/hwmon/hwmon3/$sensor"; done
expect "a hot CPU: the temperature block in the urgent colours" wait_for 5 has_colour "$URGENT"
sway_stop
finish
