#!/usr/bin/env bash
# Installation and packaging, checked from the build directory: every file
# that `cmake --install` puts under a prefix and DESTDIR, the manual pages
# linted, and the Debian package built, checked by lintian, installed with
# dpkg into a clean root and run.
set -u
: "${BUILD_DIR:?BUILD_DIR must name the build directory}"
: "${PROJECT_VERSION:?PROJECT_VERSION must name the version CMake sets}"
missing=()
for tool in dpkg dpkg-deb mandoc man lintian readelf systemd-sysusers; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "SKIP: ${missing[*]} missing (Debian: apt-get install dpkg mandoc man-db lintian binutils systemd)"
    exit 77
fi
has_mode() { [ -f "$1" ] && [ "$(stat -c %a "$1")" = "$2" ]; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
WORK=$work
SOURCE_DIR=$(cd "$(dirname "$0")/../.." && pwd)
. "$(dirname "$0")/checks.sh"

DESTDIR="$work/dest" cmake --install "$BUILD_DIR" --prefix /opt/display-tools >"$work/install.log" 2>&1
expect "install succeeds" [ $? -eq 0 ]
root=$work/dest/opt/display-tools
# Every file installed, with its mode: a system-sleep hook that is not
# executable is never run, a rule that others can write is a hole.
installed='
755 bin/brightness
755 bin/brightness-doctor
755 bin/sysstats
755 bin/brightness-step
644 share/man/man1/brightness.1.gz
644 share/man/man1/brightness-step.1.gz
644 share/man/man1/brightness-doctor.1.gz
644 share/man/man1/sysstats.1.gz
644 lib/udev/rules.d/90-brightness-backlight.rules
644 lib/udev/rules.d/90-brightness-detect-cache.rules
644 lib/udev/rules.d/90-brightness-i2c.rules
644 lib/sysusers.d/brightness-i2c.conf
644 lib/modules-load.d/brightness-i2c.conf
755 lib/systemd/system-sleep/brightness-detect-cache
755 lib/udev/brightness-detect-cache
644 share/bash-completion/completions/brightness
644 share/bash-completion/completions/brightness-doctor
644 share/bash-completion/completions/brightness-step
644 share/bash-completion/completions/sysstats
644 share/zsh/vendor-completions/_brightness
644 share/fish/vendor_completions.d/brightness.fish
644 share/fish/vendor_completions.d/brightness-doctor.fish
644 share/fish/vendor_completions.d/brightness-step.fish
644 share/fish/vendor_completions.d/sysstats.fish
644 share/doc/display-tools/copyright
644 share/doc/display-tools/changelog.gz
644 share/doc/display-tools/changelog.Debian.gz
644 share/lintian/overrides/display-tools
644 share/doc/display-tools/examples/waybar/sysstats.jq
755 share/doc/display-tools/examples/waybar/connector-watch
644 share/doc/display-tools/examples/waybar/config.jsonc
644 share/doc/display-tools/examples/waybar/style.css
644 share/doc/display-tools/examples/waybar/brightness.jq
644 share/doc/display-tools/examples/i3blocks/sysstats.jq
755 share/doc/display-tools/examples/i3blocks/connector-watch
644 share/doc/display-tools/examples/i3blocks/config
755 share/doc/display-tools/examples/i3blocks/brightness
644 share/doc/display-tools/examples/polybar/sysstats.jq
755 share/doc/display-tools/examples/polybar/connector-watch
644 share/doc/display-tools/examples/polybar/config.ini
755 share/doc/display-tools/examples/i3bar/sysstats-i3bar
644 share/doc/display-tools/examples/sway/brightness-keys
644 share/doc/display-tools/examples/i3/brightness-keys
'
# The README and the pages of docs/ beside it, as the manual pages name them.
installed+="644 share/doc/display-tools/README.md
$(cd "$(dirname "$0")/../../docs" && for page in *; do echo "644 share/doc/display-tools/docs/$page"; done)
"
# The bars' folders each hold a copy of the one contrib/sysstats.jq and of
# contrib/connector-watch, so that a copy of the folder (cp -r, which
# copies a link as a link) has them.
copied_bars='waybar i3blocks polybar'
while read -r mode file; do
    [ -n "$file" ] || continue
    expect "installed $file, mode $mode" has_mode "$root/$file" "$mode"
done <<<"$installed"
expect "nothing else installed" [ "$(cd "$root" && find . -type f | sed 's|^\./||' | sort)" = \
    "$(sed -n 's/^[0-7]* //p' <<<"$installed" | sort)" ]
expect "nothing installed outside DESTDIR and the prefix" \
    [ -z "$(cd "$work/dest" && find . -type f | grep -v '^\./opt/display-tools/')" ]
expect "installed brightness answers" [ "$("$root/bin/brightness")" = "-1" ]
for bar in $copied_bars; do
    cp -r "$root/share/doc/display-tools/examples/$bar" "$work/copy-of-$bar"
    for file in sysstats.jq connector-watch; do
        expect "a copy of the installed $bar folder holds $file itself" \
            eval '[ ! -L "$work/copy-of-$bar/$file" ] && cmp -s "$work/copy-of-$bar/$file" "$SOURCE_DIR/contrib/$file"'
    done
done
expect "installed brightness-step answers its usage" \
    bash -c "'$root/bin/brightness-step' 2>&1 >/dev/null | grep -q '^usage: brightness-step '; [ \${PIPESTATUS[0]} = 2 ]"
expect "installed brightness-doctor gives its usage" bash -c "'$root/bin/brightness-doctor' --help | grep -q '^usage: brightness-doctor'"

expect "the change log is the project's" bash -c "zcat '$root/share/doc/display-tools/changelog.gz' | grep -qF '## [$PROJECT_VERSION]'"
expect "the copyright names the MIT licence" grep -qx 'License: MIT' "$root/share/doc/display-tools/copyright"

# The manual pages: no warning at all, the sections readers look for, the
# version set once in CMake.
for page in brightness brightness-doctor brightness-step sysstats; do
    lint=$(mandoc -Tlint -Wwarning "$root/share/man/man1/$page.1.gz" 2>&1)
    expect "manual page $page lints clean${lint:+: $lint}" [ -z "$lint" ]
    MANWIDTH=80 man -l "$root/share/man/man1/$page.1.gz" >"$work/$page.txt" 2>/dev/null
    for section in "EXIT STATUS" ENVIRONMENT FILES EXAMPLES "SEE ALSO"; do
        expect "manual page $page has $section" grep -qx "$section" "$work/$page.txt"
    done
    expect "manual page $page shows version $PROJECT_VERSION" grep -q "display-tools $PROJECT_VERSION" "$work/$page.txt"
done
expect "brightness(1) points to ddcutil(1)" grep -q 'ddcutil(1)' "$work/brightness.txt"
expect "brightness(1) points to the installed brightness-step(1)" grep -q 'brightness-step(1)' "$work/brightness.txt"
expect "brightness(1) points to brightness-doctor(1)" grep -q 'brightness-doctor(1)' "$work/brightness.txt"
expect "brightness-doctor(1) documents every key of --json" bash -c "for key in connector kind answer failed_step error hint; do grep -qw \$key '$work/brightness-doctor.txt' || exit 1; done"
expect "udev rule gives the video group write access" grep -q 'chgrp video /sys/class/backlight/%k/brightness' \
    "$root/lib/udev/rules.d/90-brightness-backlight.rules"
# What the rules and the hook do is tested in udev_rules.sh and sleep_hook.sh;
# here, that the module entry names the module.
expect "modules-load.d entry loads i2c-dev and nothing else" \
    [ "$(grep -v '^#' "$root/lib/modules-load.d/brightness-i2c.conf")" = i2c-dev ]

# The Debian package, into a root of its own with an empty dpkg database.
(cd "$BUILD_DIR" && cpack -G DEB -B "$work/package" >"$work/cpack.log" 2>&1)
deb=$(ls "$work"/package/*.deb 2>/dev/null | head -n 1)
expect "package built" [ -n "$deb" ]
if [ -n "$deb" ]; then
    expect "package recommends ddcutil" bash -c "dpkg-deb -f '$deb' Recommends | grep -qx ddcutil"
    expect "package depends on a systemd-sysusers for its postinst" \
        bash -c "dpkg-deb -f '$deb' Depends | grep -qx 'systemd | systemd-standalone-sysusers | systemd-sysusers'"
    # The package's files under /usr, with the modes of the install above.
    dpkg-deb -c "$deb" >"$work/contents"
    while read -r mode file; do
        [ -n "$file" ] || continue
        case $mode in 755) mode=-rwxr-xr-x ;; 644) mode=-rw-r--r-- ;; esac
        expect "packaged /usr/$file, $mode" awk -v want="./usr/$file" -v mode="$mode" \
            '$6 == want && $1 == mode && $2 == "root/root" { found = 1 } END { exit !found }' "$work/contents"
    done <<<"$installed"
    mkdir -p "$work/control" && dpkg-deb -e "$deb" "$work/control"
    expect "package has an executable postinst" [ -x "$work/control/postinst" ]
    expect "package version is the project's" bash -c "dpkg-deb -f '$deb' Version | grep -q '^$PROJECT_VERSION-'"
    # The package as it is published: programs linked statically. A build
    # linked dynamically (the sanitizer build) makes a package for testing
    # only, without the dependencies a published one would declare.
    if [ "${PROGRAMS_STATIC:-ON}" = ON ]; then
        status=0
        lintian --allow-root --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || status=$?
        expect "lintian: no error, no warning$(sed 's/^/ | /' "$work/lintian.log" | tr -d '\n')" [ "$status" -eq 0 ]
    else
        echo "note: programs linked dynamically in this build; lintian is run on the static build's package"
    fi
    clean=$work/clean-root
    mkdir -p "$clean/var/lib/dpkg/info" "$clean/var/lib/dpkg/updates" && touch "$clean/var/lib/dpkg/status"
    # Maintainer scripts run outside the root, told about it by DPKG_ROOT
    # (the root has no shell of its own to chroot into); the empty database
    # has no package that provides systemd-sysusers, this machine's does.
    mkdir -p "$clean/etc" && cp /etc/passwd "$clean/etc/passwd" && printf 'root:x:0:\n' >"$clean/etc/group"
    dpkg --root="$clean" --log=/dev/null --force-not-root --force-script-chrootless --force-depends \
        -i "$deb" >"$work/dpkg.log" 2>&1
    status=$?
    expect "package installs with dpkg$(sed 's/^/ | /' "$work/dpkg.log" | tr -d '\n')" [ "$status" -eq 0 ]
    expect "postinst created the group i2c in the root it installed to" grep -q '^i2c:x:[0-9]*:' "$clean/etc/group"
    expect "package lists its programs" bash -c "dpkg --root='$clean' -L display-tools | grep -qx /usr/bin/brightness"
    expect "packaged brightness with no arguments answers -1" [ "$("$clean/usr/bin/brightness")" = "-1" ]
    expect "packaged manual page" [ -f "$clean/usr/share/man/man1/sysstats.1.gz" ]
    expect "packaged brightness-doctor answers for a connector" bash -c "'$clean/usr/bin/brightness-doctor' --json eDP-1 | grep -q '\"answer\":-1'"
    for program in brightness brightness-doctor sysstats; do
        expect "packaged $program is stripped" bash -c "! readelf -S '$clean/usr/bin/$program' | grep -q '\.symtab'"
    done
    while read -r mode file; do
        [ -n "$file" ] || continue
        expect "dpkg installed /usr/$file, mode $mode" has_mode "$clean/usr/$file" "$mode"
    done <<<"$installed"
    for bar in $copied_bars; do
        for file in sysstats.jq connector-watch; do
            expect "dpkg installed $bar's own $file" \
                cmp -s "$clean/usr/share/doc/display-tools/examples/$bar/$file" "$SOURCE_DIR/contrib/$file"
        done
    done
fi

finish
