#!/usr/bin/env bash
# The bash completion of brightness lists the commands, then the connectors
# of a fixture /sys/class/drm.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/../../completions/brightness.bash"

mkdir -p /sys/class/drm
for entry in card0 card0-eDP-1 card1 card1-DP-1 card1-DP-2 card1-HDMI-A-1 card12-DP-10 renderD128 version; do
    mkdir -p "/sys/class/drm/$entry"
done
complete_words() {  # the candidates for the last word of the line
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _brightness
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}
expect "commands" [ "$(complete_words brightness '')" = "get set " ]
expect "command prefix" [ "$(complete_words brightness s)" = "set " ]
expect "every connector" [ "$(complete_words brightness get '')" = "DP-1 DP-10 DP-2 HDMI-A-1 eDP-1 " ]
expect "connector prefix" [ "$(complete_words brightness set DP-)" = "DP-1 DP-10 DP-2 " ]
expect "nothing after the connector" [ "$(complete_words brightness set eDP-1 '')" = " " ]
expect "nothing for an unknown command" [ "$(complete_words brightness toggle '')" = " " ]
rm -rf /sys/class/drm
expect "no drm class: no connectors" [ "$(complete_words brightness get '')" = " " ]
if command -v zsh >/dev/null; then
    expect "zsh completion parses" zsh -n "$(dirname "$0")/../../completions/_brightness"
fi

finish
