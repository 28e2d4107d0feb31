#!/bin/sh
# `make package` in a folder of its own: the Debian source and binary packages
# of the last commit, built by dpkg-buildpackage. Checks the control fields and
# the files of the binary package, unpacks it and compares what it holds with
# the sources; then what Debian checks: lintian on the upload
# (run_lintian.sh), hardening-check on the packaged program, and no build
# path in the unstripped one. Skipped (77) outside a git checkout.
# Usage: check_package.sh SOURCE_DIR GLYPHFALL
set -eu
project=$(realpath "$(dirname "$0")/../../..")
. "$project/scripts/lib.sh"
checkout "$1"
program=$(realpath "$2")
command -v hardening-check >/dev/null || need devscripts
command -v lintian >/dev/null || need lintian
work_folder

# The package's own tests are left out of its build here: debs.architectures
# and debs.sbuild run them in theirs.
DEB_BUILD_OPTIONS=nocheck
export DEB_BUILD_OPTIONS
make_here() { make_alone -s -C "$source" "$@"; }
version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
# On a release with a policy of its own (scripts/debian-releases), Debian 12
# or 13, it builds that release's package (ship/debs/debian-backport).
host=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
if [ -n "$host" ] && release_field policy "$host" 2>/dev/null | grep -qv '^-$'; then
    version=$version~bpo$(release_field number "$host")+1
fi
upstream=$("$program" -V | sed -n '1s/^glyphfall //p')
throwaway_key "$work" "$(git -C "$source" log -1 --format=%ct)"
tarball=$work/dist/glyphfall-$upstream.tar.gz
if ! { make_here dist BUILD="$work" &&
    gpg --batch --quiet --armor --detach-sign -u "$throwaway_fingerprint" -o "$tarball.asc" "$tarball" &&
    GLYPHFALL_UPSTREAM_KEY=$throwaway_key make_here package BUILD="$work" JOBS=2; } >"$work/log" 2>&1; then
    cat "$work/log" >&2
    exit 1
fi
[ "${version%-*}" = "$upstream" ] || fail "debian/changelog is at $version, the program at $upstream"
changes=$work/deb/glyphfall_${version}_$(dpkg --print-architecture).changes
deb=$work/deb/glyphfall_${version}_$(dpkg --print-architecture).deb
for file in "$changes" "$deb" "$work/deb/glyphfall_$version.dsc" "$work/deb/glyphfall_$upstream.orig.tar.gz" \
    "$work/deb/glyphfall_$upstream.orig.tar.gz.asc"; do
    [ -f "$file" ] || { fail "no $file; made: $(ls "$work/deb")"; exit 1; }
done
cmp -s "$work/deb/glyphfall_$upstream.orig.tar.gz" "$work/dist/glyphfall-$upstream.tar.gz" ||
    fail "the orig tarball is not the source tarball of make dist"
grep -q "^dpkg-source: info: verifying .*orig.tar.gz.asc" "$work/log" && ! grep -q 'cannot verify' "$work/log" ||
    fail "dpkg-source did not verify the orig tarball's signature"
grep -q " glyphfall_$upstream.orig.tar.gz.asc\$" "$work/deb/glyphfall_$version.dsc" || fail "the .dsc lacks the signature"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = glyphfall ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = games ] || fail "Section: $(field Section)"
[ "$(field Homepage)" = "$("$program" -V | sed -n 2p)" ] || fail "Homepage: $(field Homepage), -V says otherwise"
field Maintainer | grep -q '^[^<]* <[^@>]*@[^>]*>$' || fail "Maintainer: $(field Maintainer)"
field Depends | grep -Eq '(^|, )libc6( |,|$)' || fail "Depends: $(field Depends)"
[ "$(field Description | wc -l)" -gt 2 ] || fail "no long description"
[ -z "$(field Description | awk 'length > 80')" ] || fail "description lines longer than 80 columns"

# What `make install` puts under a prefix, laid out as Debian wants a game:
# programs in /usr/games, manual pages gzipped; then the copyright and the
# changelogs, upstream's and Debian's.
expected=$({
    make_here installed |
        sed 's|^bin/|-rwxr-xr-x ./usr/games/|; s|^share/man/.*|&.gz|; s|^[^-]|-rw-r--r-- ./usr/&|'
    echo "-rw-r--r-- ./usr/share/doc/glyphfall/changelog.Debian.gz"
    echo "-rw-r--r-- ./usr/share/doc/glyphfall/changelog.gz"
    echo "-rw-r--r-- ./usr/share/doc/glyphfall/copyright"
} | sed 's| | root/root |' | LC_ALL=C sort -k3)
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | LC_ALL=C sort -k3)
[ "$files" = "$expected" ] || fail "the package holds:
$files
expected:
$expected"
dirs=$(dpkg-deb -c "$deb" | awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" { print $1, $6 }')
[ -z "$dirs" ] || fail "folders not drwxr-xr-x: $dirs"
# The ar members too, whatever the builder's umask.
members=$(ar tv "$deb" | awk '$1 != "rw-r--r--" || $2 != "0/0"')
[ -z "$members" ] || fail "ar members not 0644 root: $members"

dpkg-deb -x "$deb" "$work/root"
doc=$work/root/usr/share/doc/glyphfall
[ "$("$work/root/usr/games/glyphfall" -V)" = "$("$program" -V)" ] || fail "the unpacked program answers -V differently"
gzip -dc "$work/root/usr/share/man/man6/glyphfall.6.gz" | cmp -s - "$source/man/glyphfall.6" ||
    fail "the packed manual page differs"
cmp -s "$work/root/usr/share/bash-completion/completions/glyphfall" "$source/completion/glyphfall" ||
    fail "the packed completion differs"
cmp -s "$work/root/usr/share/zsh/vendor-completions/_glyphfall" "$source/completion/_glyphfall" ||
    fail "the packed zsh completion differs"
cmp -s "$work/root/usr/share/fish/vendor_completions.d/glyphfall.fish" "$source/completion/glyphfall.fish" ||
    fail "the packed fish completion differs"
cmp -s "$doc/copyright" "$source/debian/copyright" || fail "the packed copyright differs"
gzip -dc "$doc/changelog.gz" | cmp -s - "$source/CHANGELOG" || fail "the packed changelog differs"
# Debian 12's build has its own entry above the repository's.
gzip -dc "$doc/changelog.Debian.gz" >"$work/changelog.Debian"
tail -n "$(wc -l <"$source/debian/changelog")" "$work/changelog.Debian" | cmp -s - "$source/debian/changelog" ||
    fail "the packed Debian changelog differs"
packed_version=$(dpkg-parsechangelog -l "$work/changelog.Debian" -S Version)
[ "$packed_version" = "$version" ] || fail "the packed Debian changelog is at $packed_version"
changelog_version=$(dpkg-parsechangelog -l "$source/CHANGELOG" -S Version)
[ "$changelog_version" = "$upstream" ] || fail "the newest changelog entry is $changelog_version, the program $upstream"

sh "$(dirname "$0")/run_lintian.sh" "$changes" || fail "lintian"
# Without the throwaway key in its place, the release key's, the signature is refused.
if "$source/ship/debs/debian-package" "$tarball" "$work/refused" >"$work/refused.log" 2>&1 ||
    ! grep -q 'no signature of it by the key' "$work/refused.log"; then
    cat "$work/refused.log" >&2
    fail "a signature by another key than debian/upstream/signing-key.asc's went into the source package"
fi

packed=$work/root/usr/games/glyphfall
report=$(hardening-check "$packed" 2>&1) || true
echo "$report"
# Control-flow protection shows only when the C library's start files, linked
# into every program, carry it too; Debian 12's do not. Then the program's own
# code must carry it, on x86 (where hardening-check looks).
build=$(echo "$work"/deb/glyphfall-"$upstream"/obj-*)
objects="$build/CMakeFiles/glyphfall.dir/src/main.cpp.o $build/libglyphfall_core.a"
if printf '%s\n' "$report" | grep -q 'Control flow integrity: no' &&
    ! readelf -n "$(c++ -print-file-name=Scrt1.o)" | grep -q 'x86 feature: IBT, SHSTK'; then
    report=$(printf '%s\n' "$report" | grep -v 'Control flow integrity')
    for object in $objects; do
        readelf -h "$object" | grep -q 'Machine: *\(Advanced Micro Devices X86-64\|Intel 80386\)' || continue
        readelf -n "$object" | grep -q 'x86 feature: IBT, SHSTK' || fail "no control-flow protection in $object"
    done
fi
# Branch protection (BTI and PAC) is arm64's; Debian 13's hardening-check
# looks for it on every architecture, and finds none in its own x86 programs.
readelf -h "$packed" | grep -q 'Machine: *AArch64' ||
    report=$(printf '%s\n' "$report" | grep -v 'Branch Protection')
! printf '%s\n' "$report" | grep ': no' >&2 || fail "hardening-check finds protections missing"

# A string that starts with the folder of the sources; one merely holding it
# may be a relative name.
tree=$work/deb/glyphfall-$upstream
paths=$(strings -a "$build/glyphfall" | grep -F "$tree" | awk -v a="$tree" 'index($0, a "/") == 1 || $0 == a')
[ -z "$paths" ] || fail "the build path is in $build/glyphfall: $paths"

# Made once: the same call again hands on what is there; another upstream key
# (an input that changed) makes it again, here refused at the signature.
# Last, as that removes what the checks above read.
stamp() { stat -c '%i %Y' "$deb" "$changes"; }
before=$(stamp)
if ! GLYPHFALL_UPSTREAM_KEY=$throwaway_key make_here package BUILD="$work" JOBS=2 >"$work/again.log" 2>&1 ||
    ! grep -q '^package: up to date' "$work/again.log" || [ "$(stamp)" != "$before" ]; then
    cat "$work/again.log" >&2
    fail "make package built again what it had made from the same commit and tarball"
fi
: >"$work/other.asc"
if GLYPHFALL_UPSTREAM_KEY=$work/other.asc make_here package BUILD="$work" JOBS=2 >"$work/other.log" 2>&1 ||
    grep -q '^package: up to date' "$work/other.log"; then
    cat "$work/other.log" >&2
    fail "make package handed on packages made with another upstream key"
fi

failures_end
