# bash completion for the commands of display-tools: brightness(1) (get
# and set, then the DRM connectors present on this machine: the entries of
# /sys/class/drm named card<N>-<connector>, without that prefix),
# brightness-doctor(1) (its options and any number of connectors),
# brightness-step(1) (connectors, also after a comma of a list, then a few
# steps) and sysstats(1) (a few intervals). Installed under each command's
# name, as bash-completion loads a file by the command's name.

_brightness_connectors() {
    local entry name
    for entry in /sys/class/drm/card*-*; do
        [ -e "$entry" ] || continue
        name=${entry##*/}
        name=${name#card}
        name=${name#"${name%%[!0-9]*}"}
        printf '%s\n' "${name#-}"
    done
}

_brightness() {
    local current=${COMP_WORDS[COMP_CWORD]}
    case $COMP_CWORD in
        1) mapfile -t COMPREPLY < <(compgen -W 'get set' -- "$current") ;;
        2)
            case ${COMP_WORDS[1]} in
                get | set) mapfile -t COMPREPLY < <(compgen -W "$(_brightness_connectors)" -- "$current") ;;
                *) COMPREPLY=() ;;
            esac
            ;;
        *) COMPREPLY=() ;;
    esac
}

_brightness_doctor() {
    local current=${COMP_WORDS[COMP_CWORD]}
    case $current in
        -*) mapfile -t COMPREPLY < <(compgen -W '--json --help' -- "$current") ;;
        *) mapfile -t COMPREPLY < <(compgen -W "$(_brightness_connectors)" -- "$current") ;;
    esac
}

_brightness_step() {
    local current=${COMP_WORDS[COMP_CWORD]} listed=
    case $COMP_CWORD in
        1)
            # The connectors before the last comma stay as they are.
            [[ $current == *,* ]] && listed=${current%,*},
            mapfile -t COMPREPLY < <(compgen -P "$listed" -W "$(_brightness_connectors)" -- "${current##*,}")
            ;;
        2) mapfile -t COMPREPLY < <(compgen -W '+5 -5 +10 -10' -- "$current") ;;
        *) COMPREPLY=() ;;
    esac
}

_sysstats() {
    local current=${COMP_WORDS[COMP_CWORD]}
    COMPREPLY=()
    [ "$COMP_CWORD" -eq 1 ] && mapfile -t COMPREPLY < <(compgen -W '500ms 1s 2s 3s 5s 10s 1m' -- "$current")
}

complete -F _brightness brightness
complete -F _brightness_doctor brightness-doctor
complete -F _brightness_step brightness-step
complete -F _sysstats sysstats
