# The sandbox shared by the end-to-end tests, the demo and the benchmarks: a
# private mount namespace in which fixture trees stand in for the kernel's
# files. Nothing outside the namespace is touched.
#
#   sandbox_enter SCRIPT ARGS...       re-executes SCRIPT inside a private
#                                      mount namespace (as root) or a user and
#                                      mount namespace; returns 77 when neither
#                                      can be made. SANDBOX_ENTERED is set inside.
#   sandbox_mount_tmp_and_class KEEP_DIR...
#                                      fresh tmpfs mounts over /tmp and /sys/class,
#                                      and the file system of the backlights'
#                                      attributes (sandbox_backlight_device)
#   sandbox_backlight NAME LINK BRIGHTNESS MAX
#                                      a backlight device as the kernel lays it out
#                                      (/sys/class/.devices/NAME)
#   sandbox_backlight_device DIR LINK BRIGHTNESS MAX [FILE CONTENT]...
#                                      the directory of a backlight device at DIR,
#                                      whose files behave as sysfs attributes
#   sandbox_attribute_set FILE CONTENT what the kernel shows in an attribute from
#                                      now on (a driver's new maximum, odd text)
#   sandbox_drm_connector CONNECTOR BUS a DRM connector (card0-DP-1) and its bus
#   sandbox_hwmon ENTRY NAME [FILE CONTENT]...
#                                      an hwmon device /sys/class/hwmon/ENTRY
#   sandbox_laptop                     the panel and sensor of the demo and the
#                                      benchmarks: intel_backlight on eDP-1 and
#                                      a coretemp device behind an acpitz one
#   sandbox_laptop_cpu_at MILLIDEGREES every coretemp input of that laptop
#   sandbox_real_root                  whether this is root outside any user
#                                      namespace (which may act as other users
#                                      and pass device files on)

SANDBOX_LIB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

sandbox_enter() {
    [ -n "${SANDBOX_ENTERED:-}" ] && return 0
    # unshare and bash replace this process: its PID is the sandbox's.
    export SANDBOX_ENTERED=1 SANDBOX_PID=$$ SANDBOX_PID_NAMESPACE
    SANDBOX_PID_NAMESPACE=$(readlink /proc/self/ns/pid)
    if [ "$(id -u)" -eq 0 ] && unshare --mount --propagation private true 2>/dev/null; then
        exec unshare --mount --propagation private bash "$@"
    elif unshare --user --map-root-user --mount --propagation private true 2>/dev/null; then
        exec unshare --user --map-root-user --mount --propagation private bash "$@"
    fi
    echo "SKIP: no private mount namespace can be made here (unshare refused)"
    return 77
}

# Lays fresh tmpfs mounts over /tmp and /sys/class. Directories under /tmp
# that must stay in sight (a checkout or build directory that lives there)
# are bound back in at the same paths.
sandbox_mount_tmp_and_class() {
    local keep=() dir
    for dir in "$@"; do
        case $dir in /tmp/*) keep+=("$dir") ;; esac
    done
    local old_tmp=
    if [ ${#keep[@]} -gt 0 ]; then
        # A view of the old /tmp, on a mount point of this namespace only.
        for old_tmp in /mnt /media /srv /opt; do [ -d "$old_tmp" ] && break; done
        # Recursive: a checkout bound back in by an outer sandbox stays in view.
        mount --rbind /tmp "$old_tmp"
    fi
    mount -t tmpfs sandbox-tmp /tmp
    for dir in "${keep[@]}"; do
        mkdir -p "$dir"
        mount --bind "$old_tmp/${dir#/tmp/}" "$dir"
    done
    mount -t tmpfs sandbox-class /sys/class
    # The backlights' file system, while /usr is still this machine's (a
    # test may lay another Debian's over it, without Python's fusepy).
    sandbox_mount_attributes >/dev/null || true
}

# A link in the class to the device's directory (sandbox_backlight_device).
sandbox_backlight() {
    local name=$1 link=$2 brightness=$3 maximum=$4
    mkdir -p /sys/class/backlight
    sandbox_backlight_device "/sys/class/.devices/$name" "$link" "$brightness" "$maximum"
    ln -s "../.devices/$name" "/sys/class/backlight/$name"
}

# The directory DIR of a backlight device, as the kernel makes it: the
# attributes "brightness" (mode 644) and "max_brightness" (444) holding
# BRIGHTNESS and MAX as given (printf %b), each further FILE (444) its
# CONTENT, and a "device" link to LINK. Its files behave as sysfs's
# (scripts/lib/sysfs_attributes.py): a write(2) to "brightness" replaces
# the value, one above the maximum is refused, nothing else takes a
# write. Where that file system cannot be mounted, a test is skipped
# (status 77) with the reason. SANDBOX_PLAIN_ATTRIBUTES=1 makes plain files
# instead, for measurements of the programs alone.
sandbox_backlight_device() {
    local dir=$1 link=$2 brightness=$3 maximum=$4
    shift 4
    local store=$dir
    if [ -z "${SANDBOX_PLAIN_ATTRIBUTES:-}" ]; then
        sandbox_attributes_mounted || sandbox_mount_attributes || exit 77
        mkdir -p "$SANDBOX_ATTRIBUTES/store"
        store=$(mktemp -d "$SANDBOX_ATTRIBUTES/store/${dir##*/}.XXXXXX") && chmod 755 "$store"
    fi
    mkdir -p "$store"
    printf '%b' "$brightness" >"$store/brightness"
    printf '%b' "$maximum" >"$store/max_brightness"
    chmod 444 "$store/max_brightness"
    while [ $# -ge 2 ]; do
        printf '%b' "$2" >"$store/$1" && chmod 444 "$store/$1"
        shift 2
    done
    ln -s "$link" "$store/device"
    if [ "$store" != "$dir" ]; then
        mkdir -p "$dir"
        mount --bind "$SANDBOX_ATTRIBUTES/view/${store##*/}" "$dir"
    fi
}

# The store and the view of the attribute file system, one per sandbox;
# the file system ends with the sandbox's first process.
SANDBOX_ATTRIBUTES=/tmp/.sysfs-attributes
sandbox_attributes_mounted() { mountpoint -q "$SANDBOX_ATTRIBUTES/view"; }
sandbox_mount_attributes() {
    local reason= watched=$$
    # In a PID namespace of its own the sandbox's first process is out of
    # sight: this script is the first one there.
    [ "${SANDBOX_PID_NAMESPACE:-}" != "$(readlink /proc/self/ns/pid)" ] || watched=${SANDBOX_PID:-$$}
    # A try that failed says why once more: the first one ran on this
    # machine's /usr, which another Debian's may cover now.
    if [ -s "$SANDBOX_ATTRIBUTES/skip" ]; then
        cat "$SANDBOX_ATTRIBUTES/skip"
        return 1
    fi
    mkdir -p "$SANDBOX_ATTRIBUTES/store" "$SANDBOX_ATTRIBUTES/view"
    if ! /usr/bin/python3 -c 'import fusepy' 2>/dev/null; then
        reason="Python's fusepy is not installed (Debian: apt-get install python3-fusepy)"
    elif [ ! -c /dev/fuse ]; then
        reason="no /dev/fuse here"
    else
        /usr/bin/python3 "$SANDBOX_LIB_DIR/sysfs_attributes.py" "$SANDBOX_ATTRIBUTES/store" \
            "$SANDBOX_ATTRIBUTES/view" "$watched" 2>"$SANDBOX_ATTRIBUTES/mount.err" && return 0
        # libfuse's own line says why ("fuse: mount failed: ..."), where it wrote one.
        reason=$(grep -m 1 '^fuse' "$SANDBOX_ATTRIBUTES/mount.err") ||
            reason=$(grep -v '^ ' "$SANDBOX_ATTRIBUTES/mount.err" | tail -n 1)
        reason="the FUSE mount failed: $reason"
    fi
    echo "SKIP: backlight attributes that behave as sysfs's cannot be made here: $reason" | tee "$SANDBOX_ATTRIBUTES/skip"
    return 1
}

# Writes CONTENT (printf %b) where the kernel keeps the value of the
# attribute FILE: what a driver would show from now on, which no write
# through the attribute could set.
sandbox_attribute_set() {
    local real mount= root=
    real=$(realpath "$1")
    read -r mount root < <(findmnt -n -r -o TARGET,FSROOT,SOURCE -T "$real" | awk '$3 ~ /^sysfs-attributes/ {print $1, $2}') || true
    [ -z "$mount" ] || real=$SANDBOX_ATTRIBUTES/store$root${real#"$mount"}
    printf '%b' "$2" >"$real"
}

# A DRM connector as the kernel lays out its I2C bus: a DisplayPort or eDP
# connector holds its AUX channel adapter (a child i2c-BUS), the others
# link to theirs ("ddc"). Any earlier bus of the connector goes.
sandbox_drm_connector() {
    local dir=/sys/class/drm/$1
    rm -rf "$dir" && mkdir -p "$dir"
    case $1 in
        *-DP-* | *-eDP-*) mkdir "$dir/i2c-$2" ;;
        *) ln -s "../../.devices/i2c-$2" "$dir/ddc" ;;
    esac
}

# The device's "name" file holds NAME and a line feed; each FILE the
# CONTENT given (printf %b).
sandbox_hwmon() {
    local dir=/sys/class/hwmon/$1
    mkdir -p "$dir"
    printf '%s\n' "$2" >"$dir/name"
    shift 2
    while [ $# -ge 2 ]; do
        printf '%b' "$2" >"$dir/$1"
        shift 2
    done
}

sandbox_laptop() {
    sandbox_backlight intel_backlight ../../card0-eDP-1 '48000\n' '96000\n'
    sandbox_hwmon hwmon0 acpitz temp1_input '99000\n'
    sandbox_hwmon hwmon3 coretemp temp1_input '52000\n' temp1_label 'Package id 0\n' \
        temp2_input '49000\n' temp2_label 'Core 0\n' temp3_input '51000\n' temp3_label 'Core 1\n' temp1_crit '100000\n'
}

sandbox_laptop_cpu_at() {
    local sensor
    for sensor in temp1_input temp2_input temp3_input; do echo "$1" >"/sys/class/hwmon/hwmon3/$sensor"; done
}

sandbox_real_root() {
    [ "$(id -u)" -eq 0 ] &&
        awk 'NR == 1 && $1 == 0 && $2 == 0 && $3 == 4294967295 { found = 1 } END { exit !found }' /proc/self/uid_map
}
