#!/usr/bin/env bash
# Installation and packaging, checked from the build directory: every file
# that `cmake --install` puts under a prefix and DESTDIR, the manual pages
# linted, and the Debian package built, checked by lintian, installed with
# dpkg into a clean root and run.
set -u
: "${BUILD_DIR:?BUILD_DIR must name the build directory}"
: "${PROJECT_VERSION:?PROJECT_VERSION must name the version CMake sets}"
missing=()
for tool in dpkg dpkg-deb mandoc man lintian readelf; do command -v "$tool" >/dev/null || missing+=("$tool"); done
if [ ${#missing[@]} -gt 0 ]; then
    echo "SKIP: ${missing[*]} missing (Debian: apt-get install dpkg mandoc man-db lintian binutils)"
    exit 77
fi
passed=0
failed=0
expect() {
    local name=$1
    shift
    if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); printf 'FAIL: %s\n' "$name"; fi
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

DESTDIR="$work/dest" cmake --install "$BUILD_DIR" --prefix /opt/display-tools >"$work/install.log" 2>&1
expect "install succeeds" [ $? -eq 0 ]
root=$work/dest/opt/display-tools
for file in bin/brightness bin/sysstats; do
    expect "installed executable $file" [ -x "$root/$file" ]
done
for file in share/man/man1/brightness.1.gz share/man/man1/sysstats.1.gz lib/udev/rules.d/90-brightness-backlight.rules \
    share/bash-completion/completions/brightness share/zsh/vendor-completions/_brightness \
    share/doc/display-tools/copyright share/doc/display-tools/changelog.gz share/doc/display-tools/changelog.Debian.gz \
    share/lintian/overrides/display-tools; do
    expect "installed $file" [ -f "$root/$file" ]
done
expect "nothing installed outside DESTDIR and the prefix" \
    [ -z "$(cd "$work/dest" && find . -type f | grep -v '^\./opt/display-tools/')" ]
expect "installed brightness answers" [ "$("$root/bin/brightness")" = "-1" ]

expect "the change log is the project's" bash -c "zcat '$root/share/doc/display-tools/changelog.gz' | grep -qF '## [$PROJECT_VERSION]'"
expect "the copyright names the MIT licence" grep -qx 'License: MIT' "$root/share/doc/display-tools/copyright"

# The manual pages: no warning at all, the sections readers look for, the
# version set once in CMake.
for page in brightness sysstats; do
    lint=$(mandoc -Tlint -Wwarning "$root/share/man/man1/$page.1.gz" 2>&1)
    expect "manual page $page lints clean${lint:+: $lint}" [ -z "$lint" ]
    MANWIDTH=80 man -l "$root/share/man/man1/$page.1.gz" >"$work/$page.txt" 2>/dev/null
    for section in "EXIT STATUS" ENVIRONMENT FILES EXAMPLES "SEE ALSO"; do
        expect "manual page $page has $section" grep -qx "$section" "$work/$page.txt"
    done
    expect "manual page $page shows version $PROJECT_VERSION" grep -q "display-tools $PROJECT_VERSION" "$work/$page.txt"
done
expect "brightness(1) points to ddcutil(1)" grep -q 'ddcutil(1)' "$work/brightness.txt"
expect "udev rule gives the video group write access" grep -q 'chgrp video /sys/class/backlight/%k/brightness' \
    "$root/lib/udev/rules.d/90-brightness-backlight.rules"

# The Debian package, into a root of its own with an empty dpkg database.
(cd "$BUILD_DIR" && cpack -G DEB -B "$work/package" >"$work/cpack.log" 2>&1)
deb=$(ls "$work"/package/*.deb 2>/dev/null | head -n 1)
expect "package built" [ -n "$deb" ]
if [ -n "$deb" ]; then
    expect "package recommends ddcutil" bash -c "dpkg-deb -f '$deb' Recommends | grep -qx ddcutil"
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
    dpkg --root="$clean" --log=/dev/null --force-not-root -i "$deb" >"$work/dpkg.log" 2>&1
    expect "package installs with dpkg" [ $? -eq 0 ]
    expect "package lists its programs" bash -c "dpkg --root='$clean' -L display-tools | grep -qx /usr/bin/brightness"
    expect "packaged brightness with no arguments answers -1" [ "$("$clean/usr/bin/brightness")" = "-1" ]
    expect "packaged manual page" [ -f "$clean/usr/share/man/man1/sysstats.1.gz" ]
    for program in brightness sysstats; do
        expect "packaged $program is stripped" bash -c "! readelf -S '$clean/usr/bin/$program' | grep -q '\.symtab'"
    done
    expect "packaged udev rule" [ -f "$clean/usr/lib/udev/rules.d/90-brightness-backlight.rules" ]
fi

printf '%d passed, %d failed\n' "$passed" "$failed"
[ "$failed" -eq 0 ]
