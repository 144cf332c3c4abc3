#!/usr/bin/env bash
# contrib/i3bar/sysstats-i3bar as the status command of the real swaybar,
# in a headless sway on the simulated laptop: swaybar takes the stream as
# the i3bar protocol and draws its figures (its status area is the same, to
# the pixel, as that of a second swaybar fed the same lines from a file, and
# holds text), a hot CPU's block is drawn in swaybar's urgent colours (which
# plain text never gets), a feed that ends shows as swaybar's error, and
# after a reload and at the end of sway nothing of ours is left but the one
# feed of the bar that runs.
. "$(dirname "$0")/lib.sh"
. "$SOURCE_DIR/scripts/lib/status_bars.sh"
bars_enter_pid_namespace "$0" "$@"
bars_versions "${1:-}"

reason=$(bars_user_possible) || { echo "SKIP: $reason"; exit 77; }
bars_require_tools sway swaybar swaybg grim jq setpriv
sandbox_laptop
bars_quiet_cpu
bars_prepare_user "$BIN_DIR"

# swaybar's default colours: the bar's background and an urgent block's;
# the desktop is painted in a colour of its own.
BACKGROUND=000000
URGENT=900000
DESKTOP=336699

# The copy starts a second later, once the feed's tee has made the file anew.
sway_start 1000x100 "output HEADLESS-1 bg #$DESKTOP solid_color" \
    'bar {' 'id feed' 'position top' "status_command sysstats-i3bar 1s | tee $BAR_RUNTIME/seen" '}' \
    'bar {' 'id copy' 'position bottom' "status_command sleep 1; exec tail -n +1 -f $BAR_RUNTIME/seen" '}'
expect "swaybar draws its bar" wait_for 5 has_colour "$BACKGROUND"

# The rows of the top bar and of the bottom one, from grim's picture: the
# same pixels when both show the same status line; and how many pixels of
# the top bar's right half, where the status line is drawn, are not its
# background: its text.
compare_bars() {
    as_bar_user grim -t ppm -o HEADLESS-1 - | /usr/bin/python3 -c '
import sys
data = sys.stdin.buffer.read().split(b"\n", 3)
width, height = map(int, data[1].split())
pixels, desktop, background = data[3], bytes.fromhex(sys.argv[1]), bytes.fromhex(sys.argv[2])
rows = [pixels[y * width * 3:(y + 1) * width * 3] for y in range(height)]
bar = next(y for y in range(height) if rows[y][:3] == desktop)
same = rows[:bar] == rows[height - bar:]
texts = sum(1 for row in rows[:bar] for i in range(len(row) // 2 // 3 * 3, len(row), 3) if row[i:i + 3] != background)
print("same" if same and bar > 0 else "different", texts)' "$DESKTOP" "$BACKGROUND"
}
shows_the_stream() { compare_bars | { read -r same texts && [ "$same" = same ] && [ "$texts" -gt 500 ]; }; }
expect "the stream carries status lines" wait_for 5 eval 'grep -q "^,\[{\"name\":\"cpu\"" "$BAR_RUNTIME/seen"'
expect "the feed's bar draws the stream's text, as the copy of it does (text pixels: $(compare_bars | cut -d ' ' -f 2))" \
    wait_for 5 shows_the_stream
sleep 1
expect "a cool CPU: no urgent block" has_no_colour "$URGENT"
sandbox_laptop_cpu_at 97000
expect "a hot CPU: the temperature block in the urgent colours" wait_for 5 has_colour "$URGENT"

# A reload restarts the bars: the old feed goes with its swaybar, one stays.
feeds() { pgrep -c -x sysstats; }
swaymsg_as_bar_user reload
expect "after a reload: one feed runs" wait_for 8 eval '[ "$(feeds)" = 1 ]'
expect "after a reload: swaybar draws it" wait_for 5 shows_the_stream
# The feed ends (sysstats fails): swaybar says so, in red, in place of the
# figures: "[error reading from status command]".
bars_feed_fails
expect "a feed that ends: swaybar shows its error in red" wait_for 5 has_colour ff0000
bars_feed_restored
swaymsg_as_bar_user exit
expect "sway ended: nothing of ours is left" bars_nothing_left 5
sway_stop
finish
