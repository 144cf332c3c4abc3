# The status bars of another Debian release, with sway, Xvfb, i3 and the
# tools the bars' files and their tests run (jq, grim, wtype, wlrctl,
# xdotool, the accessibility bus and Python's D-Bus binding), installed in a
# root of Debian's packages (scripts/lib/debian_root.sh) that the bar tests
# run in place of this machine's /usr and /etc (bars_versions in
# scripts/lib/status_bars.sh). A set of versions is named by its release:
#
#   debian-unstable  sid: sway 1.12, Waybar 0.15.0, i3blocks 1.5,
#                    polybar 3.7.2, jq 1.8.2 when this was written
#
#   bars_root_make RELEASE
#                          makes the root unless it is there already; prints
#                          its directory, or says why it cannot and fails
#   bars_root_find RELEASE
#                          prints the root's directory if it is made, or says
#                          on standard error that it is not and fails
#
# The versions of the root's bars are in ROOT/versions, one "package
# version" a line.

. "$(dirname "${BASH_SOURCE[0]}")/debian_root.sh"

# With what the tests' own sandbox runs there besides the essential set
# (mount, pgrep; strace holds wlrctl's pointer: pointer_plug), swaybg for
# swaybar's test and swaylock and wob for the sway keys'.
BARS_ROOT_PACKAGES=sway,swaybg,swaylock,wob,waybar,i3blocks,polybar,jq,grim,wtype,wlrctl,xvfb,i3-wm,xdotool,dbus-daemon,at-spi2-core,python3-dbus,fonts-dejavu-core,procps,mount,strace

# The root's name carries a digest of the package list: a list that has
# grown makes a root of its own instead of finding an old one without them.
bars_root_name() { echo "bars-$1-$(printf '%s' "$BARS_ROOT_PACKAGES" | sha256sum | cut -c 1-8)"; }

bars_root_suite() {
    case $1 in
        debian-unstable) echo sid ;;
        *) echo "bars root: no such release: $1 (debian-unstable)" >&2; return 1 ;;
    esac
}

bars_root_make() {
    local suite root
    suite=$(bars_root_suite "$1") || return 1
    # Installed, not only unpacked: the bars need what the packages'
    # maintainer scripts and triggers make (the library cache, the user
    # nobody, GLib's schemas, the font cache).
    root=$(debian_root_make "$(bars_root_name "$1")" "$suite" "$BARS_ROOT_PACKAGES" "" essential) || return 1
    if [ ! -f "$root/versions" ]; then
        dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Package} ${Version}\n' \
            sway swaylock wob waybar i3blocks polybar jq grim wtype wlrctl xvfb i3-wm xdotool >"$root/versions.new" || return 1
        mv "$root/versions.new" "$root/versions"
    fi
    echo "$root"
}

bars_root_find() {
    bars_root_suite "$1" >/dev/null || return 1
    local root
    root=$DEBIAN_ROOTS/$(bars_root_name "$1")
    if [ ! -f "$root/versions" ]; then
        echo "the bars of $1 are not installed in $root (the test bars_root_$1 installs them: bash tests/e2e/bars_root.sh $1)" >&2
        return 1
    fi
    echo "$root"
}
