# fish completion for brightness-doctor(1): its options, and any number of
# the DRM connectors of /sys/class/drm (card<N>-<connector>, without that
# prefix).

function __brightness_doctor_connectors
    for entry in /sys/class/drm/card*-*
        string replace -r '^card[0-9]*-' '' -- (string split -r -m 1 / -- $entry)[-1]
    end
end

complete -c brightness-doctor -f
complete -c brightness-doctor -l json -d 'One JSON document'
complete -c brightness-doctor -s h -l help -d 'The usage'
complete -c brightness-doctor -a '(__brightness_doctor_connectors)' -d Connector
