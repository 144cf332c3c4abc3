#!/usr/bin/env bash
# The feed commands of contrib/ (Waybar's modules, i3blocks' block,
# polybar's module and sysstats-i3bar), taken from the files and run as the
# bars run them (sh -c, the files installed in the bar's folder), with jq:
# on fixed sysstats lines (from a stand-in), each figure with its own level,
# memory in GiB, no temperature without a sensor, and the end of the feed
# with sysstats' error line; with this build's sysstats and SIGPIPE ignored,
# as Waybar leaves it to its commands, that each ends soon after its reader
# has gone instead of running for ever.
# The argument names the versions of jq and the shell tools: machine (the
# default) or debian-unstable (scripts/lib/bars_root.sh).
. "$(dirname "$0")/lib.sh"
. "$SOURCE_DIR/scripts/lib/status_bars.sh"
bars_versions "${1:-}"
command -v jq >/dev/null || { echo "SKIP: jq is not installed (scripts/setup installs it)"; exit 77; }
sandbox_laptop
export HOME=$WORK/home
BAR_HOME=$HOME
bars_install waybar i3blocks polybar

waybar_command() { sed 's|^ *//.*||' "$HOME/.config/waybar/config.jsonc" | jq -r ".\"custom/$1\".exec"; }
# name|command
commands="waybar|$(waybar_command sysstats)
waybar-cpu|$(waybar_command cpu)
waybar-memory|$(waybar_command memory)
waybar-temperature|$(waybar_command temperature)
waybar-disk|$(waybar_command disk)
i3blocks|$(sed -n '/^\[sysstats\]/,/^$/s/^command=//p' "$HOME/.config/i3blocks/config")
polybar|$(sed -n '/^\[module\/sysstats\]/,/^$/s/^exec = //p' "$HOME/.config/polybar/config.ini")
i3bar|sysstats-i3bar 2s"
expect "a feed command for each bar" [ "$(cut -d '|' -f 2 <<<"$commands" | grep -c 'sysstats')" = 8 ]

# The stand-in: five stats lines (cool; every figure at a level of its own;
# a machine without a CPU sensor; each figure exactly at one of its two
# thresholds, then at the other), then sysstats' error line and its end.
mkdir -p "$WORK/stand-in"
cat >"$WORK/stand-in/sysstats" <<'EOF'
#!/bin/sh
echo '{ "mem":"12.0", "cpu": "40.0", "cputemp": "52", "memper": "75.0", "diskper": "63.2" }'
echo '{ "mem":"7.9", "cpu": "96.0", "cputemp": "85", "memper": "50.0", "diskper": "98.0" }'
echo '{ "mem":"0.5", "cpu": "10.0", "cputemp": "0", "memper": "5.0", "diskper": "91.0" }'
echo '{ "mem":"8.0", "cpu": "80.0", "cputemp": "95", "memper": "95.0", "diskper": "90.0" }'
echo '{ "mem":"4.0", "cpu": "95.0", "cputemp": "80", "memper": "80.0", "diskper": "97.0" }'
echo 'error: NoCpuLine' >&2
exit 1
EOF
chmod +x "$WORK/stand-in/sysstats"

expected_output() {  # NAME
    case $1 in
        waybar) cat <<'EOF' ;;
{"text":"CPU 40.0%  52°C  mem 75.0%  disk 63.2%","tooltip":"CPU busy: 40.0 %\nCPU temperature: 52 °C\nMemory in use: 11.4 GiB (75.0 %)\nSpace in use on /: 63.2 %","class":["normal"],"percentage":40}
{"text":"<span background='#c01c28' foreground='#ffffff'>CPU 96.0%</span>  <span background='#a85d00'>85°C</span>  mem 50.0%  <span background='#c01c28' foreground='#ffffff'>disk 98.0%</span>","tooltip":"CPU busy: 96.0 %\nCPU temperature: 85 °C\nMemory in use: 7.5 GiB (50.0 %)\nSpace in use on /: 98.0 %","class":["critical","cpu-critical","temperature-warning","disk-critical"],"percentage":96}
{"text":"CPU 10.0%  mem 5.0%  <span background='#a85d00'>disk 91.0%</span>","tooltip":"CPU busy: 10.0 %\nCPU temperature: no sensor\nMemory in use: 0.5 GiB (5.0 %)\nSpace in use on /: 91.0 %","class":["warning","disk-warning"],"percentage":10}
{"text":"<span background='#a85d00'>CPU 80.0%</span>  <span background='#c01c28' foreground='#ffffff'>95°C</span>  <span background='#c01c28' foreground='#ffffff'>mem 95.0%</span>  <span background='#a85d00'>disk 90.0%</span>","tooltip":"CPU busy: 80.0 %\nCPU temperature: 95 °C\nMemory in use: 7.6 GiB (95.0 %)\nSpace in use on /: 90.0 %","class":["critical","cpu-warning","temperature-critical","memory-critical","disk-warning"],"percentage":80}
{"text":"<span background='#c01c28' foreground='#ffffff'>CPU 95.0%</span>  <span background='#a85d00'>80°C</span>  <span background='#a85d00'>mem 80.0%</span>  <span background='#c01c28' foreground='#ffffff'>disk 97.0%</span>","tooltip":"CPU busy: 95.0 %\nCPU temperature: 80 °C\nMemory in use: 3.8 GiB (80.0 %)\nSpace in use on /: 97.0 %","class":["critical","cpu-critical","temperature-warning","memory-warning","disk-critical"],"percentage":95}
{"text":"sysstats stopped","class":"stopped","tooltip":"The sysstats feed has ended: error: NoCpuLine.\nWaybar starts it again after its restart-interval."}
EOF
        waybar-cpu) cat <<'EOF' ;;
{"text":"CPU 40.0%","tooltip":"CPU busy: 40.0 %","class":"normal","percentage":40}
{"text":"CPU 96.0%","tooltip":"CPU busy: 96.0 %","class":"critical","percentage":96}
{"text":"CPU 10.0%","tooltip":"CPU busy: 10.0 %","class":"normal","percentage":10}
{"text":"CPU 80.0%","tooltip":"CPU busy: 80.0 %","class":"warning","percentage":80}
{"text":"CPU 95.0%","tooltip":"CPU busy: 95.0 %","class":"critical","percentage":95}
{"text":"sysstats stopped","class":"stopped","tooltip":"The sysstats feed has ended: error: NoCpuLine.\nWaybar starts it again after its restart-interval."}
EOF
        waybar-memory) cat <<'EOF' ;;
{"text":"mem 75.0%","tooltip":"Memory in use: 11.4 GiB (75.0 %)","class":"normal","percentage":75}
{"text":"mem 50.0%","tooltip":"Memory in use: 7.5 GiB (50.0 %)","class":"normal","percentage":50}
{"text":"mem 5.0%","tooltip":"Memory in use: 0.5 GiB (5.0 %)","class":"normal","percentage":5}
{"text":"mem 95.0%","tooltip":"Memory in use: 7.6 GiB (95.0 %)","class":"critical","percentage":95}
{"text":"mem 80.0%","tooltip":"Memory in use: 3.8 GiB (80.0 %)","class":"warning","percentage":80}
{"text":"sysstats stopped","class":"stopped","tooltip":"The sysstats feed has ended: error: NoCpuLine.\nWaybar starts it again after its restart-interval."}
EOF
        waybar-temperature) cat <<'EOF' ;;
{"text":"52°C","tooltip":"CPU temperature: 52 °C","class":"normal","percentage":52}
{"text":"85°C","tooltip":"CPU temperature: 85 °C","class":"warning","percentage":85}
{"text":"","tooltip":"CPU temperature: no sensor","class":"normal","percentage":0}
{"text":"95°C","tooltip":"CPU temperature: 95 °C","class":"critical","percentage":95}
{"text":"80°C","tooltip":"CPU temperature: 80 °C","class":"warning","percentage":80}
{"text":"sysstats stopped","class":"stopped","tooltip":"The sysstats feed has ended: error: NoCpuLine.\nWaybar starts it again after its restart-interval."}
EOF
        waybar-disk) cat <<'EOF' ;;
{"text":"disk 63.2%","tooltip":"Space in use on /: 63.2 %","class":"normal","percentage":63}
{"text":"disk 98.0%","tooltip":"Space in use on /: 98.0 %","class":"critical","percentage":98}
{"text":"disk 91.0%","tooltip":"Space in use on /: 91.0 %","class":"warning","percentage":91}
{"text":"disk 90.0%","tooltip":"Space in use on /: 90.0 %","class":"warning","percentage":90}
{"text":"disk 97.0%","tooltip":"Space in use on /: 97.0 %","class":"critical","percentage":97}
{"text":"sysstats stopped","class":"stopped","tooltip":"The sysstats feed has ended: error: NoCpuLine.\nWaybar starts it again after its restart-interval."}
EOF
        i3blocks) cat <<'EOF' ;;
{"full_text":"CPU 40.0%  52°C  mem 75.0%  disk 63.2%"}
{"full_text":"<span foreground='#FF5555'>CPU 96.0%</span>  <span foreground='#FFB86C'>85°C</span>  mem 50.0%  <span foreground='#FF5555'>disk 98.0%</span>"}
{"full_text":"CPU 10.0%  mem 5.0%  <span foreground='#FFB86C'>disk 91.0%</span>"}
{"full_text":"<span foreground='#FFB86C'>CPU 80.0%</span>  <span foreground='#FF5555'>95°C</span>  <span foreground='#FF5555'>mem 95.0%</span>  <span foreground='#FFB86C'>disk 90.0%</span>"}
{"full_text":"<span foreground='#FF5555'>CPU 95.0%</span>  <span foreground='#FFB86C'>80°C</span>  <span foreground='#FFB86C'>mem 80.0%</span>  <span foreground='#FF5555'>disk 97.0%</span>"}
{"full_text":"sysstats stopped (error: NoCpuLine)","color":"#FF5555"}
EOF
        polybar) cat <<'EOF' ;;
CPU 40.0%  52°C  mem 75.0%  disk 63.2%
%{F#FF5555}CPU 96.0%%{F-}  %{F#FFB86C}85°C%{F-}  mem 50.0%  %{F#FF5555}disk 98.0%%{F-}
CPU 10.0%  mem 5.0%  %{F#FFB86C}disk 91.0%%{F-}
%{F#FFB86C}CPU 80.0%%{F-}  %{F#FF5555}95°C%{F-}  %{F#FF5555}mem 95.0%%{F-}  %{F#FFB86C}disk 90.0%%{F-}
%{F#FF5555}CPU 95.0%%{F-}  %{F#FFB86C}80°C%{F-}  %{F#FFB86C}mem 80.0%%{F-}  %{F#FF5555}disk 97.0%%{F-}
%{F#FF5555}sysstats stopped (error: NoCpuLine)%{F-}
EOF
        i3bar) cat <<'EOF' ;;
{ "version": 1 }
[
[]
,[{"name":"cpu","full_text":"CPU 40.0%"},{"name":"cputemp","full_text":"52°C"},{"name":"memory","full_text":"mem 75.0%  11.4 GiB"},{"name":"disk","full_text":"disk 63.2%"}]
,[{"name":"cpu","full_text":"CPU 96.0%","urgent":true},{"name":"cputemp","full_text":"85°C","color":"#FFB86C"},{"name":"memory","full_text":"mem 50.0%  7.5 GiB"},{"name":"disk","full_text":"disk 98.0%","urgent":true}]
,[{"name":"cpu","full_text":"CPU 10.0%"},{"name":"memory","full_text":"mem 5.0%  0.5 GiB"},{"name":"disk","full_text":"disk 91.0%","color":"#FFB86C"}]
,[{"name":"cpu","full_text":"CPU 80.0%","color":"#FFB86C"},{"name":"cputemp","full_text":"95°C","urgent":true},{"name":"memory","full_text":"mem 95.0%  7.6 GiB","urgent":true},{"name":"disk","full_text":"disk 90.0%","color":"#FFB86C"}]
,[{"name":"cpu","full_text":"CPU 95.0%","urgent":true},{"name":"cputemp","full_text":"80°C","color":"#FFB86C"},{"name":"memory","full_text":"mem 80.0%  3.8 GiB","color":"#FFB86C"},{"name":"disk","full_text":"disk 97.0%","urgent":true}]
EOF
    esac
}

while IFS='|' read -r name command; do
    (cd "$HOME" && PATH="$WORK/stand-in:$SOURCE_DIR/contrib/i3bar:/usr/bin:/bin" timeout 10 sh -c "$command") \
        >"$WORK/$name.out" 2>"$WORK/$name.err"
    expect "$name: each figure at its own level, GiB, no 0°C, the feed's end$(diff <(expected_output "$name") "$WORK/$name.out" | sed 's/^/ | /' | tr -d '\n')" \
        cmp -s <(expected_output "$name") "$WORK/$name.out"
    # The i3bar adapter has no line of its own for the end: swaybar and i3bar
    # report a status command that has ended, with its status.
    if [ "$name" = i3bar ]; then
        expect "$name: sysstats' error line on standard error" [ "$(cat "$WORK/$name.err")" = 'error: NoCpuLine' ]
    else
        expect "$name: nothing on standard error" [ ! -s "$WORK/$name.err" ]
    fi
done <<<"$commands"

# This build's sysstats, SIGPIPE ignored: the reader takes one line and
# goes. jq's next write then ends it, and sysstats' next write sysstats, in
# about two intervals; timeout's 124 would mean that the pipeline was still
# running after 15 s. All at once, to keep the test short.
export PATH="$BIN_DIR:$SOURCE_DIR/contrib/i3bar:/usr/bin:/bin"
while IFS='|' read -r name command; do
    (
        cd "$HOME"
        trap '' PIPE
        start=$(date +%s%N)
        timeout 15 sh -c "$command" 2>/dev/null | head -n 1 >/dev/null
        echo "${PIPESTATUS[0]} $((($(date +%s%N) - start) / 1000000))" >"$WORK/$name.ended"
    ) &
done <<<"$commands"
wait
while IFS='|' read -r name command; do
    read -r status ms <"$WORK/$name.ended"
    expect "$name, SIGPIPE ignored: the pipeline ends after its reader (status $status, $ms ms)" [ "$status" != 124 ]
done <<<"$commands"

finish
