#!/usr/bin/env bash
# The bash completion of brightness lists the commands, then the connectors
# of a fixture /sys/class/drm; that of brightness-doctor its options and
# connectors, as many as are typed.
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
    "$(complete -p "$1" | sed -E 's/.* -F ([^ ]+) .*/\1/')"
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}
expect "commands" [ "$(complete_words brightness '')" = "get set " ]
expect "command prefix" [ "$(complete_words brightness s)" = "set " ]
expect "every connector" [ "$(complete_words brightness get '')" = "DP-1 DP-10 DP-2 HDMI-A-1 eDP-1 " ]
expect "connector prefix" [ "$(complete_words brightness set DP-)" = "DP-1 DP-10 DP-2 " ]
expect "nothing after the connector" [ "$(complete_words brightness set eDP-1 '')" = " " ]
expect "nothing for an unknown command" [ "$(complete_words brightness toggle '')" = " " ]
expect "doctor: every connector" [ "$(complete_words brightness-doctor '')" = "DP-1 DP-10 DP-2 HDMI-A-1 eDP-1 " ]
expect "doctor: a second connector" [ "$(complete_words brightness-doctor DP-1 HD)" = "HDMI-A-1 " ]
expect "doctor: options" [ "$(complete_words brightness-doctor --)" = "--help --json " ]
expect "doctor: after --json, connectors" [ "$(complete_words brightness-doctor --json e)" = "eDP-1 " ]
rm -rf /sys/class/drm
expect "no drm class: no connectors" [ "$(complete_words brightness get '')" = " " ]
if command -v zsh >/dev/null; then
    expect "zsh completion parses" zsh -n "$(dirname "$0")/../../completions/_brightness"
fi

finish
