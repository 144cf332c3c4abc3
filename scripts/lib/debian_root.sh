# Roots of Debian's own packages, for the tests and benchmarks that run
# another Debian release's programs (ddcutil, the status bars) beside this
# machine's. Each is made once by mmdebstrap and kept outside any checkout,
# so that a fresh clone (CI makes one for every run) finds it again, under
# $DEBIAN_ROOTS (default /var/cache/display-tools-tests). By default the
# packages are only unpacked (nothing in the root runs at install time) and
# a program runs from there through the root's own dynamic loader
# (debian_root_loader). Programs that need an installed system (the caches
# and files that maintainer scripts and triggers make: ld.so.cache, the
# users in /etc/passwd, GLib's compiled schemas, the font cache) take
# mmdebstrap's "essential" variant, which installs Debian's essential set
# and the packages in a chroot of the root, as the Debian installer does.
#
# The packages come from the Debian mirror that this machine's own apt
# sources name (/etc/apt/sources.list.d/*.sources, else
# /etc/apt/sources.list), or from $DEBIAN_ROOT_MIRROR when it is set.
#
#   debian_root_mirror     prints the mirror, or says on standard error that
#                          none is named and fails
#   debian_root_make NAME SUITE PACKAGES [LEFT_OUT [VARIANT]]
#                          makes $DEBIAN_ROOTS/NAME from SUITE with the
#                          comma-separated PACKAGES unless it is there
#                          already (then at once); LEFT_OUT: packages that are
#                          marked as installed so that apt leaves them and what
#                          only they need out (extract only: in an installed
#                          root apt put the real packages in all the same);
#                          VARIANT: mmdebstrap's, extract (unpacked only, the
#                          default) or essential (installed). Prints the
#                          root's directory, or says on standard error why it
#                          cannot be made and fails
#   debian_root_loader ROOT
#                          the command line that runs a program of ROOT:
#                          append the program's path inside the root

DEBIAN_ROOTS=${DEBIAN_ROOTS:-/var/cache/display-tools-tests}

# The first URI of a Debian archive (not its security archive) in the apt
# sources: deb822 files first, then the one-line format.
debian_root_mirror() {
    if [ -n "${DEBIAN_ROOT_MIRROR:-}" ]; then
        printf '%s\n' "$DEBIAN_ROOT_MIRROR"
        return 0
    fi
    local mirror
    mirror=$(
        {
            for sources in /etc/apt/sources.list.d/*.sources; do
                [ -f "$sources" ] && awk 'tolower($1) == "uris:" { for (i = 2; i <= NF; i++) print $i }' "$sources"
            done
            [ -f /etc/apt/sources.list ] &&
                awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i !~ /^\[/) { print $i; break } }' /etc/apt/sources.list
        } | grep -E '^(https?|file)://' | grep -Ev -- '-security/?$' | grep -E '/debian/?$' | head -n 1
    )
    if [ -z "$mirror" ]; then
        echo "debian root: no Debian mirror in this machine's apt sources; set DEBIAN_ROOT_MIRROR to one" >&2
        return 1
    fi
    printf '%s\n' "$mirror"
}

debian_root_loader() {
    # The loader's own file, not /lib64's link: Debian 11 (no merged /usr)
    # links it by an absolute path, which would lead out of the root.
    local loader=$1/usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2
    [ -e "$loader" ] || loader=$1/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2
    printf '%s\n' "$loader --library-path $1/usr/lib/x86_64-linux-gnu:$1/lib/x86_64-linux-gnu"
}

debian_root_make() {
    local name=$1 suite=$2 packages=$3 left_out=${4:-} variant=${5:-extract}
    local root=$DEBIAN_ROOTS/$name mirror
    if [ -f "$root/made" ]; then
        echo "$root"
        return 0
    fi
    if [ "$(id -u)" -ne 0 ]; then
        echo "debian root: $root is not there, and making it needs root" >&2
        return 1
    fi
    if ! command -v mmdebstrap >/dev/null; then
        echo "debian root: mmdebstrap is not installed (Debian: apt-get install mmdebstrap; scripts/setup does)" >&2
        return 1
    fi
    mirror=$(debian_root_mirror) || return 1
    mkdir -p "$DEBIAN_ROOTS" || return 1
    # One maker at a time (tests run in parallel); whoever waited finds it made.
    (
        flock 9
        [ -f "$root/made" ] && exit 0
        rm -rf "$root.new"
        local hook='for package in '"${left_out//,/ }"'; do
            printf "Package: %s\nStatus: install ok installed\nVersion: 0\nArchitecture: all\nMaintainer: none\nDescription: left out\n\n" "$package"
        done >>"$1/var/lib/dpkg/status"'
        # A suite that moves every day (unstable) may carry a Release file
        # whose Valid-Until the mirror has passed; its signature is still checked.
        local options=()
        case $suite in
            sid | unstable) options+=(--aptopt='Acquire::Check-Valid-Until "false"') ;;
        esac
        local started=$SECONDS
        if ! mmdebstrap --quiet --mode=root --format=directory --variant="$variant" \
            --include="$packages" --setup-hook="$hook" "${options[@]}" \
            "$suite" "$root.new" "$mirror" >"$root.log" 2>&1; then
            echo "debian root: mmdebstrap of $suite failed (is $mirror reachable?); the end of $root.log:" >&2
            tail -n 5 "$root.log" >&2
            rm -rf "$root.new"
            exit 1
        fi
        printf 'made by mmdebstrap from %s in %d s on %s\n' "$suite" $((SECONDS - started)) \
            "$(date -u +%Y-%m-%dT%H:%MZ)" >"$root.new/made"
        rm -rf "$root"
        mv "$root.new" "$root"
    ) 9>"$root.lock" || return 1
    echo "$root"
}
