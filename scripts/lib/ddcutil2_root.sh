# A Debian 13 (trixie) root with Debian's ddcutil 2 in it, for the tests
# and benchmarks that run ddcutil 2 beside this machine's own. Made once by
# mmdebstrap from Debian's packages and kept outside any checkout, so that a
# fresh clone (CI makes one for every run) finds it again:
# $DDCUTIL2_ROOT, by default /var/cache/display-tools-tests/debian-13-ddcutil
# (DDCUTIL2_MIRROR: another Debian mirror).
# ddcutil runs from there through the root's own dynamic loader (see
# scripts/lib/ddc_simulation.sh), so nothing in it is ever executed at
# install time: the packages are only unpacked.
#
#   ddcutil2_root_make     makes the root unless it is there already (then
#                          at once); prints its directory, or says on
#                          standard error why it cannot be made and fails
#   ddcutil2_root_ddcutil ROOT
#                          the command line that runs the root's ddcutil

DDCUTIL2_ROOT=${DDCUTIL2_ROOT:-/var/cache/display-tools-tests/debian-13-ddcutil}
DDCUTIL2_SUITE=trixie
DDCUTIL2_MIRROR=${DDCUTIL2_MIRROR:-http://deb.debian.org/debian}

ddcutil2_root_ddcutil() {
    printf '%s\n' "$1/usr/lib64/ld-linux-x86-64.so.2 --library-path $1/usr/lib/x86_64-linux-gnu $1/usr/bin/ddcutil"
}

ddcutil2_root_make() {
    local root=$DDCUTIL2_ROOT
    if [ -f "$root/made" ]; then
        echo "$root"
        return 0
    fi
    if [ "$(id -u)" -ne 0 ]; then
        echo "ddcutil 2 root: $root is not there, and making it needs root" >&2
        return 1
    fi
    if ! command -v mmdebstrap >/dev/null; then
        echo "ddcutil 2 root: mmdebstrap is not installed (Debian: apt-get install mmdebstrap; scripts/setup does)" >&2
        return 1
    fi
    mkdir -p "$(dirname "$root")" || return 1
    # One maker at a time (tests run in parallel); whoever waited finds it made.
    (
        flock 9
        [ -f "$root/made" ] && exit 0
        rm -rf "$root.new"
        # ddcutil depends on i2c-tools and usbutils, programs it never runs
        # here; they would bring udev, systemd and perl (23 of 31 MB to
        # download). Marked as installed, apt leaves them out. libstdc++6 is
        # for the preloaded simulation.
        local hook='for package in i2c-tools usbutils; do
            printf "Package: %s\nStatus: install ok installed\nVersion: 0\nArchitecture: all\nMaintainer: none\nDescription: left out\n\n" "$package"
        done >>"$1/var/lib/dpkg/status"'
        local started=$SECONDS
        if ! mmdebstrap --quiet --mode=root --format=directory --variant=extract \
            --include=ddcutil,libstdc++6 --setup-hook="$hook" \
            "$DDCUTIL2_SUITE" "$root.new" "$DDCUTIL2_MIRROR" >"$root.log" 2>&1; then
            echo "ddcutil 2 root: mmdebstrap failed ($DDCUTIL2_MIRROR reachable?); the end of $root.log:" >&2
            tail -n 5 "$root.log" >&2
            rm -rf "$root.new"
            exit 1
        fi
        if ! $(ddcutil2_root_ddcutil "$root.new") --version >"$root.new/made" 2>&1; then
            echo "ddcutil 2 root: the ddcutil made in $root.new does not run:" >&2
            cat "$root.new/made" >&2
            exit 1
        fi
        printf 'made by mmdebstrap in %d s on %s\n' $((SECONDS - started)) "$(date -u +%Y-%m-%dT%H:%MZ)" >>"$root.new/made"
        rm -rf "$root"
        mv "$root.new" "$root"
    ) 9>"$root.lock" || return 1
    echo "$root"
}
