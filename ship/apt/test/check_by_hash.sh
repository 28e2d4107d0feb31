#!/bin/sh
# ship/apt/apt-repository publishing into one repository release after release,
# as the host's copy is kept: small packages made here (a source package, an
# amd64 and an arm64 one) of 1.0, 1.1 and 1.2, then 1.2 again unchanged, then
# 1.3. After each publish the copies under by-hash/SHA256 are exactly those
# named by this publish's Release and by the one before it (the last that
# differs: a publish that changes nothing changes nothing), each the bytes of
# the checksum it is named by. apt, reading the repository through copy:
# (apt 3 reads a file: repository's indices by name, never by hash), shows
# what that means to a client that read InRelease just before the publish
# reached the host: with this publish's or the one before, apt-get update
# finds that release's version; with an older one the copies are gone and apt
# fails to fetch the indices. Signed by a throwaway key; no
# network.
# usage: check_by_hash.sh SOURCE_DIR
set -eu
project=$(realpath "$(dirname "$0")/../../..")
. "$project/scripts/lib.sh"
source=$(realpath "$1")
need apt-utils dpkg-dev gpg gpgv xz-utils
work_folder
export LC_ALL=C.UTF-8

# Version VERSION dated TIME, in the folder FOLDER as `make debs` leaves one:
# the source package (3.0 quilt) and a binary package for amd64 and arm64.
packages() { # VERSION TIME FOLDER
    tree=$work/source-$1/glyphfall-$1
    maintainer='glyphfall tests <test@glyphfall.invalid>'
    mkdir -p "$tree/debian/source" "$3"
    echo "glyphfall $1" >"$tree/README"
    (cd "$tree/.." && tar --mtime="@$2" --owner=0 --group=0 --numeric-owner -czf "glyphfall_$1.orig.tar.gz" \
        "glyphfall-$1/README")
    echo '3.0 (quilt)' >"$tree/debian/source/format"
    cat >"$tree/debian/changelog" <<EOF
glyphfall ($1-1) unstable; urgency=medium

  * Version $1.

 -- $maintainer  $(TZ=UTC0 date -R -d "@$2")
EOF
    cat >"$tree/debian/control" <<EOF
Source: glyphfall
Maintainer: $maintainer

Package: glyphfall
Architecture: any
Description: test
 test
EOF
    printf '#!/usr/bin/make -f\n%%:\n\tdh $@\n' >"$tree/debian/rules"
    chmod 755 "$tree/debian/rules"
    (cd "$tree/.." && dpkg-source -q -b "glyphfall-$1")
    cp "$tree"/../glyphfall_"$1"* "$3/"
    for arch in amd64 arm64; do
        root=$work/binary-$1-$arch
        mkdir -p "$root/DEBIAN"
        cat >"$root/DEBIAN/control" <<EOF
Package: glyphfall
Version: $1-1
Architecture: $arch
Maintainer: $maintainer
Homepage: https://glyphfall.org
Description: test
 test
EOF
        SOURCE_DATE_EPOCH=$2 dpkg-deb --root-owner-group -b "$root" "$3/glyphfall_$1-1_$arch.deb" >/dev/null
    done
}

# The by-hash copies that the Release files given name, one path a line.
named() { # RELEASE...
    for file in "$@"; do
        release_sums "$file" |
            while read -r sum path; do
                echo "dists/stable/$(dirname "$path")/by-hash/SHA256/$sum"
            done
    done | LC_ALL=C sort -u
}

# apt, in a folder of its own for amd64, reading the repository as it is now
# but for InRelease, which is the one that published RELEASE left: what a
# client that read InRelease just before a publish fetches after it. Prints
# the candidate version, or apt's errors and returns 1.
apt_client() { # RELEASE
    client=$work/client
    rm -rf "$client" "$work/served"
    cp -R "$repository" "$work/served"
    cp "$1.in" "$work/served/dists/stable/InRelease"
    rm "$work/served/dists/stable/Release" "$work/served/dists/stable/Release.gpg"
    mkdir -p "$client/etc/apt/apt.conf.d" "$client/etc/apt/preferences.d" "$client/etc/apt/sources.list.d" \
        "$client/var/lib/dpkg" "$client/var/lib/apt/lists/partial" "$client/var/cache/apt/archives/partial"
    : >"$client/var/lib/dpkg/status"
    : >"$client/etc/apt/sources.list"
    : >"$client/apt.conf"
    printf 'Types: deb deb-src\nURIs: copy:%s\nSuites: stable\nComponents: main\nSigned-By: %s\n' \
        "$work/served" "$repository/glyphfall-archive-keyring.pgp" >"$client/etc/apt/sources.list.d/glyphfall.sources"
    set -- -o Dir="$client" -o Dir::State::status="$client/var/lib/dpkg/status" -o APT::Architecture=amd64 \
        -o APT::Architectures=amd64 -o Debug::NoLocking=1 -o APT::Sandbox::User="$(id -un)"
    if ! APT_CONFIG=$client/apt.conf apt-get "$@" update >"$client.log" 2>&1; then
        sed -n "s|^E\(rror\)\{0,1\}: Failed to fetch [a-z]*:$work/served/dists/stable/||p" "$client.log"
        return 1
    fi
    binary=$(APT_CONFIG=$client/apt.conf apt-cache "$@" policy glyphfall | sed -n 's/^ *Candidate: //p')
    sources=$(APT_CONFIG=$client/apt.conf apt-cache "$@" showsrc glyphfall | sed -n 's/^Version: //p' |
        sort -V | tail -n 1)
    echo "$binary, source $sources"
}

throwaway_key "$work" 1700000000
repository=$work/repository
# Each publish: its version and time, a day apart.
step=0
before=
for version in 1.0 1.1 1.2 1.2 1.3; do
    step=$((step + 1))
    [ -d "$work/debs-$version" ] || packages "$version" $((1700000000 + 86400 * step)) "$work/debs-$version"
    "$source/ship/apt/apt-repository" "$work/debs-$version" "$repository" "$throwaway_fingerprint" >"$work/log" 2>&1 ||
        { cat "$work/log" >&2; exit 1; }
    release=$work/release-$step
    cp "$repository/dists/stable/Release" "$release"
    cp "$repository/dists/stable/InRelease" "$release.in"
    echo "$version-1" >"$release.version"
    last=$work/release-$((step - 1))
    # The one before: the last Release of other bytes than this one.
    [ ! -f "$last" ] || cmp -s "$last" "$release" || before=$last

    (cd "$repository" && find dists -path '*/by-hash/SHA256/*' -type f | LC_ALL=C sort) >"$work/kept"
    # shellcheck disable=SC2086 # before is one path or none
    named "$release" $before >"$work/expected"
    if diff "$work/expected" "$work/kept" >"$work/diff"; then
        echo "publish $step, $version: $(wc -l <"$work/kept") copies under by-hash:" \
            "this Release's${before:+ and those of publish ${before##*-}}"
    else
        fail "publish $step, $version: the copies under by-hash (< named, > there):"
        cat "$work/diff" >&2
    fi
    while read -r path; do
        [ "$(sha256sum <"$repository/$path" | cut -d ' ' -f 1)" = "$(basename "$path")" ] ||
            fail "publish $step: $path is not the bytes of its checksum"
    done <"$work/kept"

    # Clients that read each Release so far.
    for held in "$work"/release-[0-9]; do
        n=${held##*-}
        if cmp -s "$held" "$release" || { [ -n "$before" ] && cmp -s "$held" "$before"; }; then
            if got=$(apt_client "$held"); then
                echo "publish $step: apt with the InRelease of publish $n: $got"
                [ "$got" = "$(cat "$held.version"), source $(cat "$held.version")" ] ||
                    fail "publish $step: apt with the InRelease of publish $n found $got"
            else
                fail "publish $step: apt with the InRelease of publish $n: $got"
            fi
        elif got=$(apt_client "$held"); then
            fail "publish $step: apt with the InRelease of publish $n still found $got"
        else
            echo "publish $step: apt with the InRelease of publish $n: refused, $(echo "$got" | head -n 1 | tr -s ' ')"
            [ -n "$got" ] || fail "publish $step: apt with publish $n's InRelease failed, but fetched every index"
        fi
    done
done
failures_end
echo "ok: by-hash keeps this publish's indices and the one before's, no older ones"
