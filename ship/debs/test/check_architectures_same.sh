#!/bin/sh
# `make debs` again, in a second clone of the commit, in a folder of another
# name and depth, under umask 077 and another time zone, against the packages
# that debs.architectures (check_architectures.sh) left in DEBS: every file the same bytes,
# the source package and the binary package of each architecture. The second
# build starts from the first's signed tarball, its signature and the
# throwaway key that made it (the public key, as the .debian.tar.xz holds
# it), as a second packager would from a release; its own `make dist` must
# give that tarball. Its amd64 build leaves out the tests (nocheck), as the
# first did: a test leaves no byte. Skipped (77) outside a git checkout and
# where the kernel refuses user namespaces (in a chroot).
# usage: check_architectures_same.sh SOURCE_DIR DEBS
set -eu
project=$(realpath "$(dirname "$0")/../../..")
. "$project/scripts/lib.sh"
checkout "$1"
debs=$(realpath "$2")
if ! why=$(unshare --user --map-root-user true 2>&1); then
    echo "skipped: make debs needs user namespaces, which the kernel refuses here: $why"
    exit 77
fi
work_folder
leave_make
unset SOURCE_DATE_EPOCH GLYPHFALL_UPSTREAM_KEY

commit=$(git -C "$source" rev-parse HEAD)
clone=$work/elsewhere/a/second-clone
git clone -q --no-checkout "$source" "$clone"
git -C "$clone" checkout -q "$commit"
# The packages of make debs are the build for the oldest release the APT
# repository serves (ship/debs/debian-backport).
version=$(debs_version "$clone")
upstream=${version%-*}
expected=$(debs_made "$version")
given=$(find "$debs" -maxdepth 1 -type f -printf '%f\n' 2>/dev/null | LC_ALL=C sort)
[ "$given" = "$expected" ] || { printf 'FAIL: %s holds:\n%s\nnot the packages of %s (debs.architectures leaves them)\n' \
    "$debs" "$given" "$version" >&2; exit 1; }

tar -xOf "$debs/glyphfall_$version.debian.tar.xz" debian/upstream/signing-key.asc >"$work/key.asc"
dist=$clone/build/dist
start=$(date +%s)
if ! (umask 077 && export TZ=Pacific/Auckland &&
    make -s -C "$clone" dist &&
    { cmp "$debs/glyphfall_$upstream.orig.tar.gz" "$dist/glyphfall-$upstream.tar.gz" ||
        { echo "FAIL: make dist in the clone is not the orig tarball of $debs" >&2; exit 1; }; } &&
    cp "$debs/glyphfall_$upstream.orig.tar.gz.asc" "$dist/glyphfall-$upstream.tar.gz.asc" &&
    GLYPHFALL_UPSTREAM_KEY=$work/key.asc DEB_BUILD_OPTIONS=nocheck make -s -C "$clone" debs) >"$work/log" 2>&1; then
    cat "$work/log" >&2
    echo "FAIL: make debs in the second clone" >&2
    exit 1
fi
grep -E '^(building|built) |^[a-z]+: [0-9]+ s in all' "$work/log" || true
echo "make debs in $clone, umask 077: $(($(date +%s) - start)) s"

again=$clone/build/debs
made=$(find "$again" -maxdepth 1 -type f -printf '%f\n' | LC_ALL=C sort)
[ "$made" = "$expected" ] || { printf 'FAIL: the second make debs left:\n%s\n' "$made" >&2; exit 1; }
differ=
for name in $expected; do
    if cmp "$debs/$name" "$again/$name" >&2; then
        echo "same: $name, $(stat -c %s "$again/$name") bytes"
    else
        differ="$differ $name"
        # What in a binary package differs, unpacked.
        case $name in *.deb)
            dpkg-deb -R "$debs/$name" "$work/first-$name" && dpkg-deb -R "$again/$name" "$work/second-$name" &&
                diff -rq "$work/first-$name" "$work/second-$name" | sed "s|$work/||g" >&2 ;;
        esac
    fi
done
[ -z "$differ" ] || { echo "FAIL: other bytes from the second clone:$differ" >&2; exit 1; }
echo "ok: the second clone's make debs is the same bytes, $(echo "$expected" | wc -l) files"
