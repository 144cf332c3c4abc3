#!/usr/bin/env bash
# The package's postinst as dpkg runs it, with stand-ins for systemd-sysusers
# and udevadm that record their arguments: the group i2c is created in the
# root that DPKG_ROOT names, and only on the running system (DPKG_ROOT empty,
# unset or "/") with udevd listening does udev reload its rules and apply
# them to the I2C buses already there. Then the trigger's arguments on the
# real udevadm.
. "$(dirname "$0")/lib.sh"

postinst=$SOURCE_DIR/packaging/debian/postinst
expect "the postinst is executable" [ -x "$postinst" ]
command -v python3 >/dev/null || { echo "SKIP: python3 missing (Debian: apt-get install python3)"; exit 77; }

# udevd's control socket lives in /run: a fresh one here, with the socket
# made or not per case.
mount -t tmpfs postinst-run /run
control=/run/udev/control
listen_as_udevd() {
    mkdir -p /run/udev
    python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET).bind(sys.argv[1])' "$control"
}

mkdir -p "$WORK/bin"
for tool in systemd-sysusers udevadm; do
    cat >"$WORK/bin/$tool" <<'EOT'
#!/bin/sh
echo "${0##*/} $*" >>"$CALLS"
[ "${0##*/}" != udevadm ] || exit "${UDEVADM_STATUS:-0}"
EOT
    chmod 755 "$WORK/bin/$tool"
done
export CALLS=$WORK/calls

sysusers='systemd-sysusers brightness-i2c.conf'
reload='udevadm control --reload-rules;udevadm trigger --subsystem-match=i2c-dev --action=change'
# DPKG_ROOT  udevd  udevadm's status  action  calls expected (';' between them)
cases="
unset     yes  0  configure           $sysusers;$reload
empty     yes  0  configure           $sysusers;$reload
/         yes  0  configure           $sysusers;$reload
$WORK/r   yes  0  configure           systemd-sysusers --root=$WORK/r brightness-i2c.conf
unset     no   0  configure           $sysusers
unset     yes  1  configure           $sysusers;$reload
unset     yes  0  abort-upgrade       $sysusers;$reload
unset     yes  0  abort-deconfigure   $sysusers;$reload
unset     yes  0  abort-remove        $sysusers;$reload
unset     yes  0  triggered
"
while read -r root udevd status action expected; do
    [ -n "$root" ] || continue
    rm -f "$CALLS" "$control"
    [ "$udevd" = no ] || listen_as_udevd
    environment=(PATH="$WORK/bin:/usr/bin:/bin" UDEVADM_STATUS="$status")
    case $root in
        unset) environment=(-u DPKG_ROOT "${environment[@]}") ;;
        empty) environment+=(DPKG_ROOT=) ;;
        *) environment+=(DPKG_ROOT="$root") ;;
    esac
    name="DPKG_ROOT $root, udevd listening: $udevd, udevadm exits $status, $action"
    check "$name: nothing printed, status 0" "" 0 env "${environment[@]}" "$postinst" "$action"
    expect "$name: runs ${expected:-nothing}" [ "$(paste -sd';' "$CALLS" 2>/dev/null)" = "$expected" ]
done <<<"$cases"

# The trigger's arguments, on the real udevadm without sending anything:
# they name the I2C buses' i2c-dev devices and no other device.
if command -v udevadm >/dev/null; then
    device() {  # CLASS NAME UEVENT_TEXT: a device of /sys/class as the kernel lays it out
        local dir=/sys/class/.devices/$2
        mkdir -p "$dir" "/sys/class/$1"
        printf '%b' "$3" >"$dir/uevent"
        ln -s "/sys/class/$1" "$dir/subsystem"
        ln -s "../.devices/$2" "/sys/class/$1/$2"
    }
    device i2c-dev i2c-4 'MAJOR=89\nMINOR=4\nDEVNAME=i2c-4\n'
    device drm card0 'MAJOR=226\nMINOR=0\nDEVNAME=dri/card0\nDEVTYPE=drm_minor\n'
    read -ra trigger <<<"${reload#*;udevadm }"
    export SYSTEMD_DEVICE_VERIFY_SYSFS=0  # the devices live on tmpfs, not sysfs
    check "the real udevadm, ${trigger[*]}: the i2c-dev devices only" '/sys/class/.devices/i2c-4\n' 0 \
        udevadm "${trigger[@]}" --dry-run --verbose
fi

finish
