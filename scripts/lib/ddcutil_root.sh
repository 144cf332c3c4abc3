# Debian's ddcutil of other releases, each in a root of its own
# (scripts/lib/debian_root.sh), for the tests and benchmarks that run them
# beside this machine's own. A version is named by its Debian release:
#
#   debian-11        bullseye, ddcutil 0.9.9 (lists no DRM connectors)
#   debian-13        trixie, ddcutil 2.2.0
#   debian-unstable  sid, the newest ddcutil (2.2.7 when this was written)
#
#   ddcutil_root_make RELEASE
#                          makes the root unless it is there already; prints
#                          its directory, or says why it cannot and fails
#   ddcutil_root_ddcutil ROOT
#                          the command line that runs the root's ddcutil
#   ddcutil_release_root machine|RELEASE
#                          machine: this machine's own ddcutil, no root
#                          (prints nothing); a release: ddcutil_root_make

. "$(dirname "${BASH_SOURCE[0]}")/debian_root.sh"

ddcutil_root_make() {
    local release=$1 suite root
    case $release in
        debian-11) suite=bullseye ;;
        debian-13) suite=trixie ;;
        debian-unstable) suite=sid ;;
        *) echo "ddcutil root: no such release: $release (debian-11, debian-13, debian-unstable)" >&2; return 1 ;;
    esac
    # ddcutil depends on i2c-tools and usbutils, programs it never runs
    # here; they would bring udev, systemd and perl (23 of 31 MB to
    # download). libstdc++6 is for the preloaded simulation.
    root=$(debian_root_make "ddcutil-$release" "$suite" ddcutil,libstdc++6 i2c-tools,usbutils) || return 1
    if [ ! -f "$root/ddcutil-version" ]; then
        if ! $(ddcutil_root_ddcutil "$root") --version >"$root/ddcutil-version.new" 2>&1; then
            echo "ddcutil root: the ddcutil in $root does not run:" >&2
            cat "$root/ddcutil-version.new" >&2
            return 1
        fi
        mv "$root/ddcutil-version.new" "$root/ddcutil-version"
    fi
    echo "$root"
}

ddcutil_root_ddcutil() {
    printf '%s\n' "$(debian_root_loader "$1") $1/usr/bin/ddcutil"
}

ddcutil_release_root() {
    [ "$1" = machine ] || ddcutil_root_make "$1"
}
