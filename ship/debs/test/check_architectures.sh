#!/bin/sh
# `make debs` in a folder of its own, its tarball signed by a throwaway key
# (as check_package.sh): the folder holds the source package and one binary
# package for each release architecture, and nothing else. Each package holds
# a program for its own processor, linked dynamically against its own C
# library, and lintian (run_lintian.sh) finds no more in it than in the
# machine's own. Its Depends name only packages of its architecture's Debian
# (no copy of a library made for the cross compilers, no architecture
# qualifier: apt's resolver would take both) and are met by them: apt's
# resolver, in an apt root of that architecture alone with the main index of
# each Debian release that has it (12, 13 or both), installs the package
# (simulated). Copies with Depends that a cross build can get wrong are
# refused, each by the check meant for it, which shows that both can fail.
# Skipped (77) outside a git checkout, and where the kernel refuses user
# namespaces (in a chroot).
# KEEP, when given, receives the packages once they pass, so that the home
# page's tests (make test-site) take them rather than build them again.
# Usage: check_architectures.sh SOURCE_DIR [KEEP]
set -eu
project=$(realpath "$(dirname "$0")/../../..")
. "$project/scripts/lib.sh"
checkout "$1"
work_folder
# The amd64 build leaves out its tests: this machine's test build runs them,
# so does `make check` in a fresh Debian 12 root (make test-debian), and
# autopkgtest runs the package's own on this very package.
DEB_BUILD_OPTIONS=nocheck
export DEB_BUILD_OPTIONS
signed_make "$source" debs

# The packages for the oldest release the APT repository serves, and later
# ones (ship/debs/debian-backport).
version=$(debs_version "$source")
debs=$work/debs

# What readelf must say of each architecture's program, its class, byte
# order, machine and interpreter, and the Debian releases that have it, whose
# indices resolve its Depends: scripts/architectures.
architectures=$(arch_field debian)

expected=$({ echo builds; debs_made "$version"; } | LC_ALL=C sort)
made=$(ls "$debs" | LC_ALL=C sort)
[ "$made" = "$expected" ] || fail "build/debs holds:
$made
expected:
$expected"

# An apt root that knows only ARCH, with the main index of SUITE from this
# machine's mirror, kept between runs.
apt_root() {
    root=${XDG_CACHE_HOME:-$HOME/.cache}/glyphfall/apt/$1-$2
    mkdir -p "$root/etc/apt/apt.conf.d" "$root/etc/apt/preferences.d" "$root/var/lib/dpkg" \
        "$root/var/lib/apt/lists/partial" "$root/var/cache/apt/archives/partial"
    : >"$root/var/lib/dpkg/status"
    echo "deb [arch=$2 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $1 main" \
        >"$root/etc/apt/sources.list"
    printf '%s\n' "$aptconf" >"$root/etc/apt/apt.conf"
    echo "$root"
}
# This machine's mirror, its proxy and its leave to read old Release files,
# nothing else; asked once, as apt-cache builds its cache for each question.
mirror=$(debian_mirror)
aptconf=$(apt-config dump | grep -E '^Acquire::(https?::Proxy|Check-Valid-Until|Check-Date)' || true)
apt_in() {
    root=$1
    arch=$2
    shift 2
    # Whatever this machine's apt.conf.d says: the indices kept compressed,
    # no translations, and no cache on disk, which apt would build again
    # anyway for the local package it is given.
    APT_CONFIG=$root/etc/apt/apt.conf apt-get -o Dir="$root" -o Dir::State::status="$root/var/lib/dpkg/status" \
        -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= -o Acquire::GzipIndexes=true -o Acquire::Languages=none \
        -o APT::Architecture="$arch" -o APT::Architectures="$arch" -o Debug::NoLocking=1 \
        -o APT::Sandbox::User=root "$@"
}
# apt-get update in ROOT for ARCH, unless the last was within the day and
# from the same sources: the mirror's indices of a release change a few times
# a month. (apt dates the files it fetches as the mirror does, so the root
# keeps a copy of its sources as the date of its last update.)
apt_update() {
    if [ -n "$(find "$1/updated" -mmin -1440 2>/dev/null)" ] && cmp -s "$1/updated" "$1/etc/apt/sources.list"; then
        return 0
    fi
    apt_in "$1" "$2" update -qq && cp "$1/etc/apt/sources.list" "$1/updated"
}
# The Depends of DEB name packages of its architecture's Debian: no copy of a
# library built for the cross compilers, no architecture qualifier. apt's
# resolver takes both: those packages are Architecture: all, and a qualifier
# of the machine's own architecture is met.
depends_plain() {
    depends=$(dpkg-deb -f "$1" Depends)
    case $depends in
        *-cross* | *:*) echo "Depends: $depends names a cross library or an architecture"; return 1 ;;
    esac
}
# apt's resolver installs DEB (simulated) in ROOT, for ARCH.
depends_met() {
    apt_in "$2" "$3" install --simulate --no-install-recommends "$1" >"$work/apt.log" 2>&1 &&
        grep -q '^Inst glyphfall ' "$work/apt.log" || { cat "$work/apt.log"; return 1; }
}

mkdir "$work/uploads"
for arch in $architectures; do
    class=$(arch_field class "$arch")
    order=$(arch_field endian "$arch")
    machine=$(arch_field machine "$arch" | tr _ ' ')
    interpreter=$(arch_field interpreter "$arch")
    suites=$(arch_field releases "$arch")
    deb=$debs/glyphfall_${version}_$arch.deb
    [ -f "$deb" ] || continue
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$arch: Architecture: $(dpkg-deb -f "$deb" Architecture)"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$arch: Version: $(dpkg-deb -f "$deb" Version)"
    echo "$arch: Depends: $(dpkg-deb -f "$deb" Depends)"

    dpkg-deb -x "$deb" "$work/root-$arch"
    program=$work/root-$arch/usr/games/glyphfall
    header=$(readelf -h "$program")
    printf '%s\n' "$header" | grep -q "Class: *$class\$" || fail "$arch: the program is not $class"
    printf '%s\n' "$header" | grep -q "Data: *2's complement, $order endian\$" || fail "$arch: the program is not $order endian"
    printf '%s\n' "$header" | grep -q "Machine: *$machine\$" || fail "$arch: the program's machine is not $machine"
    readelf -l "$program" | grep -qF "[Requesting program interpreter: $interpreter]" ||
        fail "$arch: the program does not ask for $interpreter"
    readelf -d "$program" | grep -q 'NEEDED.*\[libc\.so\.6\]' || fail "$arch: the program is not linked to libc.so.6"
    echo "$arch: the program: $class, $order endian, $machine, $interpreter"

    # The build's upload, its files gathered as it left them, for lintian.
    ln -s "$deb" "$work/uploads/"
    for file in "$debs"/builds/glyphfall*_"${version}_$arch".*; do
        ln -s "$file" "$work/uploads/"
    done

    depends_plain "$deb" || fail "$arch: Depends name what its Debian has not"
    for suite in $(echo "$suites" | tr , ' '); do
        root=$(apt_root "$suite" "$arch")
        if ! apt_update "$root" "$arch" >"$work/update.log" 2>&1; then
            cat "$work/update.log"
            fail "$arch: apt-get update of $suite failed"
            continue
        fi
        if depends_met "$deb" "$root" "$arch"; then
            echo "$arch: Depends met by Debian $suite's $arch packages: $(grep -c '^Inst ' "$work/apt.log") to install"
        else
            fail "$arch: Depends not met by Debian $suite's $arch packages"
        fi
    done
done

# lintian on the uploads in one call: starting lintian cost more than
# checking a package.
echo "lintian:"
sh "$source/ship/debs/test/run_lintian.sh" "$work"/uploads/*.changes || fail "lintian"

# Copies of the armhf package with Depends that a cross build can get wrong,
# each refused by the check named beside it: apt (the resolver) or plain (the
# names).
arch=armhf
deb=$debs/glyphfall_${version}_$arch.deb
root=$(apt_root "$(arch_field releases "$arch" | cut -d, -f1)" "$arch")
while read -r check broken <&3; do
    [ -n "$check" ] || continue
    copy=$work/broken
    rm -rf "$copy" "$copy.deb"
    dpkg-deb -R "$deb" "$copy"
    sed -i "s/^Depends: .*/Depends: $broken/" "$copy/DEBIAN/control"
    dpkg-deb --nocheck --root-owner-group -b "$copy" "$copy.deb" >/dev/null 2>&1
    if [ "$check" = apt ]; then
        if depends_met "$copy.deb" "$root" "$arch" >/dev/null; then
            fail "$arch: apt met Depends: $broken"
        else
            echo "$arch: apt refuses Depends: $broken: $(grep -E '^ *glyphfall : Depends' "$work/apt.log" | tr -s ' ')"
        fi
    elif depends_plain "$copy.deb" >/dev/null; then
        fail "$arch: Depends: $broken taken for a plain one"
    else
        met=refused
        depends_met "$copy.deb" "$root" "$arch" >/dev/null && met=met
        echo "$arch: refused as not plain (apt alone: $met): Depends: $broken"
    fi
done 3<<EOF
apt   libc6:arm64 (>= 2.36)
apt   libc6 (>= 2.36), libstdc++6 (>= 99)
plain libc6 (>= 2.36), libgcc-s1-armhf-cross
plain libc6:armhf (>= 2.36)
EOF

failures_end
if [ -n "${2:-}" ]; then
    rm -rf "$2"
    mkdir -p "$2"
    find "$debs" -maxdepth 1 -type f -name 'glyphfall_*' -exec cp {} "$2/" \;
fi
