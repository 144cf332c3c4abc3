# bash completion for brightness(1): the commands, then the DRM connectors
# present on this machine (the entries of /sys/class/drm named card<N>-<connector>);
# and for brightness-doctor(1): its options and any number of connectors.
# Installed under both names, as bash-completion loads a file by the
# command's name.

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

complete -F _brightness brightness
complete -F _brightness_doctor brightness-doctor
