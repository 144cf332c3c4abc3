#!/usr/bin/env bash
# The completion of every command in the real bash, fish and zsh, against
# a fixture /sys/class/drm: brightness lists its commands, then the
# connectors; brightness-doctor its options and connectors, as many as are
# typed; brightness-step connectors (also after a comma of a list), then
# steps; sysstats intervals. bash through the functions that `complete -p`
# names, fish through `complete -C`, zsh through its completion system in a
# pseudo-terminal (zsh_complete.zsh).
. "$(dirname "$0")/lib.sh"
completions=$SOURCE_DIR/completions
. "$completions/brightness.bash"

mkdir -p /sys/class/drm
for entry in card0 card0-eDP-1 card1 card1-DP-1 card1-DP-2 card1-HDMI-A-1 card12-DP-10 renderD128 version; do
    mkdir -p "/sys/class/drm/$entry"
done
every='DP-1 DP-10 DP-2 HDMI-A-1 eDP-1'

bash_words() {  # the candidates for the last word of the line
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    "$(complete -p "$1" | sed -E 's/.* -F ([^ ]+) .*/\1/')"
    printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | LC_ALL=C sort | tr '\n' ' '
}
# fish loads the completion of a command only when the command is there,
# and takes the terminal's process group where it finds one: the commands
# come first on PATH, and fish runs in a session of its own.
fish_words() {  # the same from fish, for a whole line
    PATH="$BIN_DIR:$SOURCE_DIR/contrib:$PATH" setsid -w timeout 20 fish --no-config \
        -c 'set -p fish_complete_path $argv[1]; complete -C $argv[2]' "$completions" "$1" </dev/null |
        cut -f 1 | LC_ALL=C sort | tr '\n' ' '
}
zsh_words() {
    timeout 20 zsh -f "$SOURCE_DIR/tests/e2e/zsh_complete.zsh" "$completions" "$1" | LC_ALL=C sort -u | tr '\n' ' '
}

# LINE | expected candidates for its last word (a trailing blank: a new word)
cases='
brightness |get set
brightness s|set
brightness get |'"$every"'
brightness set DP-|DP-1 DP-10 DP-2
brightness set eDP-1 |
brightness toggle |
brightness-doctor |'"$every"'
brightness-doctor DP-1 HD|HDMI-A-1
brightness-doctor --|--help --json
brightness-doctor --json e|eDP-1
brightness-step |'"$every"'
brightness-step eDP-1 |+10 +5 -10 -5
brightness-step eDP-1 +5 |
sysstats |10s 1m 1s 2s 3s 500ms 5s
sysstats 2s |
'
# A list of connectors: each shell keeps what stands before the last comma.
bash_and_fish_cases='
brightness-step eDP-1,D|eDP-1,DP-1 eDP-1,DP-10 eDP-1,DP-2
brightness-step eDP-1,DP-1,H|eDP-1,DP-1,HDMI-A-1
'
zsh_cases='
brightness-step eDP-1,D|DP-1 DP-10 DP-2
'
while IFS='|' read -r line want; do
    [ -n "$line" ] || continue
    read -ra words <<<"$line"
    [[ $line == *' ' ]] && words+=('')
    expect "bash: '$line'" [ "$(bash_words "${words[@]}")" = "${want:+$want }" ]
done <<<"$cases$bash_and_fish_cases"
registered() { [[ $(complete -p "$1" 2>/dev/null) == "complete -F "* ]]; }
for command in brightness brightness-doctor brightness-step sysstats; do
    expect "bash: complete -p names a function for $command" registered "$command"
done

if command -v fish >/dev/null; then
    while IFS='|' read -r line want; do
        [ -n "$line" ] || continue
        expect "fish: '$line'" [ "$(fish_words "$line")" = "${want:+$want }" ]
    done <<<"$cases$bash_and_fish_cases"
else
    echo "note: fish missing, its completion untested (Debian: apt-get install fish)"
fi

if command -v zsh >/dev/null; then
    while IFS='|' read -r line want; do
        [ -n "$line" ] || continue
        expect "zsh: '$line'" [ "$(zsh_words "$line")" = "${want:+$want }" ]
    done <<<"$cases$zsh_cases"
else
    echo "note: zsh missing, its completion untested (Debian: apt-get install zsh)"
fi

rm -rf /sys/class/drm
expect "bash: no drm class, no connectors" [ "$(bash_words brightness get '')" = "" ]
command -v fish >/dev/null && expect "fish: no drm class, no connectors" [ "$(fish_words 'brightness get ')" = "" ]
command -v zsh >/dev/null && expect "zsh: no drm class, no connectors" [ "$(zsh_words 'brightness get ')" = "" ]

finish
