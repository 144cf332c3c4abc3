# fish completion for brightness(1): the commands, then the DRM connectors
# present on this machine (the entries of /sys/class/drm named
# card<N>-<connector>, without that prefix). Nothing after the connector:
# the percentage is the caller's.

function __brightness_connectors
    for entry in /sys/class/drm/card*-*
        string replace -r '^card[0-9]*-' '' -- (string split -r -m 1 / -- $entry)[-1]
    end
end

complete -c brightness -f
complete -c brightness -n __fish_use_subcommand -a get -d 'Print the brightness in percent'
complete -c brightness -n __fish_use_subcommand -a set -d 'Set the brightness in percent'
complete -c brightness -n '__fish_seen_subcommand_from get set; and test (count (commandline -opc)) -eq 2' \
    -a '(__brightness_connectors)' -d Connector
