# Shared by the end-to-end tests and the demo, inside a private mount
# namespace: lays fresh tmpfs mounts over /tmp and /sys/class. Directories
# under /tmp that must stay in sight (a checkout or build directory that
# lives there) are bound back in at the same paths.
# Usage: sandbox_mount_tmp_and_class KEEP_DIR...
sandbox_mount_tmp_and_class() {
    local keep=() dir
    for dir in "$@"; do
        case $dir in /tmp/*) keep+=("$dir") ;; esac
    done
    local old_tmp=
    if [ ${#keep[@]} -gt 0 ]; then
        # A view of the old /tmp, on a mount point of this namespace only.
        for old_tmp in /mnt /media /srv /opt; do [ -d "$old_tmp" ] && break; done
        mount --bind /tmp "$old_tmp"
    fi
    mount -t tmpfs sandbox-tmp /tmp
    for dir in "${keep[@]}"; do
        mkdir -p "$dir"
        mount --bind "$old_tmp/${dir#/tmp/}" "$dir"
    done
    mount -t tmpfs sandbox-class /sys/class
}
