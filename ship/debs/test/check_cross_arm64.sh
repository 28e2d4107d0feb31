#!/bin/sh
# `make sid-cross-arm64` in a folder of its own: the source package of the
# last commit, its tarball signed by a throwaway key, cross-built for arm64 by
# sbuild in a clean chroot of unstable; unstable's lintian finds nothing but
# initial-upload-closes-no-bugs on it. The package must hold an arm64
# program. Its outcome goes to MATRIX_DIR/sid.cross-arm64. Skipped (77)
# outside a git checkout, and where the kernel refuses user namespaces (in a
# chroot).
# Usage: check_cross_arm64.sh SOURCE_DIR MATRIX_DIR
set -eu
project=$(realpath "$(dirname "$0")/../../..")
. "$project/scripts/lib.sh"
entry_check "$1" "$2"
rm -f "$matrix/sid.cross-arm64"
signed_make "$source" sid-cross-arm64 MATRIX="$matrix"

version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
deb=$work/sbuild-arm64/glyphfall_${version}_arm64.deb
grep -q '^pass [0-9]*$' "$matrix/sid.cross-arm64" || fail "sid.cross-arm64: $(cat "$matrix/sid.cross-arm64")"
[ "$(dpkg-deb -f "$deb" Architecture)" = arm64 ] || fail "Architecture: $(dpkg-deb -f "$deb" Architecture)"
dpkg-deb -x "$deb" "$work/tree"
machine=$(readelf -h "$work/tree/usr/games/glyphfall" | sed -n 's/^ *Machine: *//p')
[ "$machine" = AArch64 ] || fail "the program is for [$machine]"
grep -q 'initial-upload-closes-no-bugs' "$work/sbuild-arm64/lintian.log" || fail "no lintian report on the arm64 upload"

failures_end
