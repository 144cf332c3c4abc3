#!/usr/bin/env bash
# The Fedora and Arch packages, built as their distributions build them but
# with Debian's own tools, from the release tarball that scripts/release
# makes of this work tree (committed or not, in a repository of its own):
# the tarball, named after the version, with its checksum, the same bytes
# when made again; rpmlint finds no error in the spec file and the package (with
# the filters of display-tools.rpmlintrc), rpmbuild builds it from the
# tarball with Fedora's cmake and systemd macros (fedora.macros) and runs
# its unit tests; makepkg builds the Arch package as an unprivileged user
# with Arch's flags (arch-makepkg.conf), and .SRCINFO is what makepkg
# --printsrcinfo gives; both hold every file at their distribution's path
# (rpm -qlp, pacman -Qlp), and the programs in them run
# (packaged_programs.sh). Dependencies are Fedora's and Arch's names, so
# neither build checks them here (--nodeps).
set -u
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
: "${PROJECT_VERSION:?PROJECT_VERSION must name the version CMake sets}"
missing=()
for tool in git rpmbuild rpmlint rpm makepkg pacman bsdtar fakeroot zstd gzip sha256sum; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "SKIP: ${missing[*]} missing (Debian: apt-get install git rpm rpmlint makepkg pacman-package-manager libarchive-tools fakeroot zstd)"
    exit 77
fi
git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1 || { echo "SKIP: $source_dir is not a git checkout"; exit 77; }
# makepkg refuses root: as root, it runs as nobody.
as_builder=()
if [ "$(id -u)" -eq 0 ]; then
    id nobody >/dev/null 2>&1 || { echo "SKIP: no user nobody to run makepkg as"; exit 77; }
    as_builder=(runuser -u nobody --)
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"  # the builder reads and writes its own directory in it
WORK=$work
. "$source_dir/tests/e2e/checks.sh"
name=display-tools-$PROJECT_VERSION

# The files of the work tree as they stand, as one commit of a repository.
repo=$work/repo
mkdir "$repo"
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
    tar --null -T - --ignore-failed-read -cf - 2>/dev/null) | tar -C "$repo" -xf -
# commit MESSAGE SECONDS: a commit at that time (seconds since 1970).
commit() {
    GIT_AUTHOR_DATE="@$2 +0000" GIT_COMMITTER_DATE="@$2 +0000" \
        git -C "$repo" -c user.name=release -c user.email=release@invalid commit -qam "$1"
}
git -C "$repo" init -q && git -C "$repo" add -A && commit "the work tree" 1700000000

# The release tarball.
release_log=$work/release.log
(cd "$repo" && scripts/release "$work/dist") >"$release_log" 2>&1
expect "scripts/release makes the tarball$(sed 's/^/ | /' "$release_log" | tr -d '\n')" [ -f "$work/dist/$name.tar.gz" ]
expect "its checksum beside it, as sha256sum checks it" bash -c "cd '$work/dist' && sha256sum --quiet -c '$name.tar.gz.sha256'"
sum=$(cut -d ' ' -f 1 "$work/dist/$name.tar.gz.sha256")
expect "the checksum is in the PKGBUILD" grep -qx "sha256sums=('$sum')" "$repo/packaging/arch/PKGBUILD"
commit "the checksum" 1700000100
(cd "$repo" && scripts/release "$work/again") >/dev/null 2>&1
expect "with the checksum committed, the same tarball again" cmp -s "$work/dist/$name.tar.gz" "$work/again/$name.tar.gz"
expect "each file of it has the time of the last commit that changed the tarball's files" \
    bash -c "[ \"\$(tar --utc --full-time -tvzf '$work/again/$name.tar.gz' | awk '{ print \$4, \$5 }' | sort -u)\" = '2023-11-14 22:13:20' ]"
tar -tzf "$work/dist/$name.tar.gz" >"$work/tarball.list"
expect "the tarball holds the tree under $name/" grep -qx "$name/CMakeLists.txt" "$work/tarball.list"
expect "the tarball holds the Fedora recipe" grep -qx "$name/packaging/fedora/display-tools.spec" "$work/tarball.list"
expect "the tarball leaves out the Arch recipe, which names its checksum" bash -c "! grep -q '^$name/packaging/arch' '$work/tarball.list'"
sed -i 's/^Version: .*/Version: 9.9.9/' "$repo/packaging/fedora/display-tools.spec"
expect "scripts/release refuses a recipe of another version" bash -c "cd '$repo' && ! scripts/release '$work/refused' >/dev/null 2>&1"
git -C "$repo" checkout -q packaging/fedora/display-tools.spec

# Fedora.
topdir=$work/rpm
build_log=$work/rpmbuild.log
rpmbuild -bb --nodeps --load "$source_dir/tests/e2e/fedora.macros" --define "_topdir $topdir" \
    --define "_sourcedir $work/dist" "$repo/packaging/fedora/display-tools.spec" >"$build_log" 2>&1
status=$?
expect "rpmbuild builds the package from the tarball$(tail -n 5 "$build_log" | sed 's/^/ | /' | tr -d '\n')" [ "$status" -eq 0 ]
expect "rpmbuild ran the unit tests" grep -q '^100% tests passed, 0 tests failed out of' "$build_log"
rpm_file=$(ls "$topdir"/RPMS/x86_64/display-tools-"$PROJECT_VERSION"-1.*.x86_64.rpm 2>/dev/null | head -n 1)
expect "the package is named after the version" [ -n "$rpm_file" ]
# The recipe of the checkout itself, with its filters, and the package.
lint_log=$work/rpmlint.log
spec=$source_dir/packaging/fedora/display-tools.spec
rpmlint -r "${spec%.spec}.rpmlintrc" "$spec" ${rpm_file:+"$rpm_file"} >"$lint_log" 2>&1
expect "rpmlint: no error in the spec file and the package$(grep ': E: ' "$lint_log" | sed 's/^/ | /' | tr -d '\n')" \
    grep -q ' 0 errors, ' "$lint_log"

# The files both packages hold, at the paths of both distributions.
files='
/usr/bin/brightness
/usr/bin/brightness-doctor
/usr/bin/brightness-step
/usr/bin/sysstats
/usr/share/man/man1/brightness.1.gz
/usr/share/man/man1/brightness-doctor.1.gz
/usr/share/man/man1/brightness-step.1.gz
/usr/share/man/man1/sysstats.1.gz
/usr/lib/udev/rules.d/90-brightness-backlight.rules
/usr/lib/udev/rules.d/90-brightness-detect-cache.rules
/usr/lib/udev/rules.d/90-brightness-i2c.rules
/usr/lib/udev/brightness-detect-cache
/usr/lib/sysusers.d/brightness-i2c.conf
/usr/lib/modules-load.d/brightness-i2c.conf
/usr/lib/systemd/system-sleep/brightness-detect-cache
/usr/share/bash-completion/completions/brightness
/usr/share/bash-completion/completions/brightness-doctor
/usr/share/bash-completion/completions/brightness-step
/usr/share/bash-completion/completions/sysstats
/usr/share/zsh/site-functions/_brightness
/usr/share/fish/vendor_completions.d/brightness.fish
/usr/share/fish/vendor_completions.d/brightness-doctor.fish
/usr/share/fish/vendor_completions.d/brightness-step.fish
/usr/share/fish/vendor_completions.d/sysstats.fish
/usr/share/licenses/display-tools/LICENSE
/usr/share/doc/display-tools/README.md
/usr/share/doc/display-tools/docs/permissions.md
/usr/share/doc/display-tools/changelog.gz
/usr/share/doc/display-tools/examples/waybar/config.jsonc
/usr/share/doc/display-tools/examples/waybar/connector-watch
/usr/share/doc/display-tools/examples/polybar/connector-watch
'
# LISTING: the files of a package, one a line; its directories are left
# out, and the build ids that rpm adds beside the programs.
holds_its_files() {
    local listing=$1 label=$2 file
    while read -r file; do
        [ -n "$file" ] || continue
        expect "$label holds $file" grep -qxF "$file" "$listing"
    done <<<"$files"
    expect "$label holds nothing outside /usr" bash -c "! grep -v '^/usr/' '$listing'"
    expect "$label holds nothing of Debian's own (copyright, changelog.Debian, lintian)" \
        bash -c "! grep -E '/copyright\$|changelog\\.Debian|/lintian' '$listing'"
}
unpacks_and_runs() {
    local package=$1 label=$2 root=$work/root-$2
    mkdir -p "$root" && bsdtar -xf "$package" -C "$root" 2>/dev/null
    local log=$work/programs-$2.log
    bash "$source_dir/tests/e2e/packaged_programs.sh" "$root" >"$log" 2>&1
    local status=$?
    [ "$status" -eq 77 ] && { echo "note: $label's programs not run: $(cat "$log")"; return; }
    expect "the programs of the $label package run$(grep -A1 '^FAIL' "$log" | sed 's/^/ | /' | tr -d '\n')" [ "$status" -eq 0 ]
}
if [ -n "$rpm_file" ]; then
    rpm -qlp "$rpm_file" 2>/dev/null | grep -v '^/usr/lib/\.build-id' >"$work/rpm.list"
    holds_its_files "$work/rpm.list" "the Fedora package"
    expect "the Fedora package recommends ddcutil" bash -c "rpm -qp --recommends '$rpm_file' 2>/dev/null | grep -qx ddcutil"
    expect "the Fedora package's programs are linked dynamically" \
        bash -c "rpm -qp --requires '$rpm_file' 2>/dev/null | grep -q '^libstdc++.so.6()(64bit)$'"
    unpacks_and_runs "$rpm_file" Fedora
fi

# Arch, as an unprivileged user in a directory of its own, with the
# PKGBUILD that names this tarball's checksum.
arch=$work/arch
mkdir "$arch"
cp "$repo/packaging/arch/PKGBUILD" "$work/dist/$name.tar.gz" "$source_dir/tests/e2e/arch-makepkg.conf" "$arch/"
printf 'MAKEFLAGS="-j%s"\n' "$(nproc)" >>"$arch/arch-makepkg.conf"
[ ${#as_builder[@]} -eq 0 ] || chown -R nobody "$arch"
(cd "$arch" && "${as_builder[@]}" env HOME="$arch" makepkg --nodeps --config "$arch/arch-makepkg.conf") >"$work/makepkg.log" 2>&1
status=$?
expect "makepkg builds the package from the tarball$(tail -n 5 "$work/makepkg.log" | sed 's/^/ | /' | tr -d '\n')" [ "$status" -eq 0 ]
expect "makepkg ran the unit tests" grep -q '^100% tests passed, 0 tests failed out of' "$work/makepkg.log"
pkg_file=$arch/$name-1-x86_64.pkg.tar.zst
expect "the package is named after the version" [ -f "$pkg_file" ]
if [ -f "$pkg_file" ]; then
    pacman -Qlp "$pkg_file" | sed 's/^display-tools //' | grep -v '/$' >"$work/pkg.list"
    holds_its_files "$work/pkg.list" "the Arch package"
    expect "the Arch package has ddcutil as an optional dependency" \
        bash -c "pacman -Qip '$pkg_file' | grep -q '^Optional Deps *: ddcutil: '"
    unpacks_and_runs "$pkg_file" Arch
fi
# .SRCINFO, as the AUR takes it: what makepkg makes of the PKGBUILD, for
# the checkout's own recipe and for the one scripts/release wrote.
for recipe in "$source_dir/packaging/arch" "$repo/packaging/arch"; do
    srcinfo=$work/srcinfo && rm -rf "$srcinfo" && mkdir "$srcinfo" && cp "$recipe/PKGBUILD" "$srcinfo/"
    [ ${#as_builder[@]} -eq 0 ] || chown -R nobody "$srcinfo"
    (cd "$srcinfo" && "${as_builder[@]}" env HOME="$srcinfo" makepkg --printsrcinfo) >"$srcinfo/.SRCINFO.made" 2>/dev/null
    expect ".SRCINFO is makepkg --printsrcinfo's (${recipe#"$work/"})" cmp -s "$recipe/.SRCINFO" "$srcinfo/.SRCINFO.made"
done

finish
