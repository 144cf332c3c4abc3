# fish completion for brightness-step(1): first the DRM connectors of
# /sys/class/drm, also after a comma of a list (eDP-1,DP-1), then a few
# steps. The floor is the caller's.

function __brightness_step_connectors
    # What stands before the last comma of the word stays as it is.
    set -l listed (string match -r -- '^.*,' (commandline -ct))
    set -q listed[1]; or set listed ''
    for entry in /sys/class/drm/card*-*
        echo $listed(string replace -r '^card[0-9]*-' '' -- (string split -r -m 1 / -- $entry)[-1])
    end
end

complete -c brightness-step -f
complete -c brightness-step -n 'test (count (commandline -opc)) -eq 1' -a '(__brightness_step_connectors)' -d Connector
complete -c brightness-step -n 'test (count (commandline -opc)) -eq 2' -a '+5 -5 +10 -10' -d Step
