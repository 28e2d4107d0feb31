#!/bin/sh
# `make sbuild sid-lintian sid-piuparts sid-blhc` in a folder of its own: the
# source package of the last commit, its tarball signed by a throwaway key,
# built by sbuild in a clean chroot of unstable with its tests, then
# autopkgtest, each of whose tests (debian/tests/control) must pass;
# unstable's lintian, piuparts and blhc on what that one build made. Each
# writes its outcome to MATRIX_DIR/sid.<job>; a job that a failed build kept
# from running is written as skipped. Skipped (77) outside a git checkout,
# and where the kernel refuses user namespaces (in a chroot).
# Usage: check_sbuild.sh SOURCE_DIR MATRIX_DIR
set -eu
project=$(realpath "$(dirname "$0")/../../..")
. "$project/scripts/lib.sh"
entry_check "$1" "$2"
jobs="sbuild lintian piuparts blhc"
for job in $jobs; do rm -f "$matrix/sid.$job"; done
status=0
signed_make "$source" sbuild sid-lintian sid-piuparts sid-blhc MATRIX="$matrix" || status=$?
why="not run: make sbuild failed"
case $(cat "$matrix/sid.sbuild" 2>/dev/null) in skip*) why=$(cut -d' ' -f3- "$matrix/sid.sbuild") ;; esac
for job in $jobs; do
    [ -f "$matrix/sid.$job" ] || echo "skip 0 $why" >"$matrix/sid.$job"
done
[ "$status" -eq 0 ] || exit "$status"

out=$work/sbuild
for job in $jobs; do
    grep -q '^pass [0-9]*$' "$matrix/sid.$job" || fail "sid.$job: $(cat "$matrix/sid.$job")"
done
for test in $(sed -n 's/^Tests: *//p' "$source/debian/tests/control" | tr ',' ' '); do
    grep -Eq "^$test +PASS\$" "$out/autopkgtest.summary" || fail "autopkgtest: $test did not pass"
done
# unstable's lintian, not this machine's.
[ "$(cat "$out/lintian.version")" != "$(lintian --version 2>/dev/null)" ] ||
    fail "lintian is this machine's: $(cat "$out/lintian.version")"
grep -q 'Distribution: sid' "$out"/glyphfall_*.buildinfo 2>/dev/null ||
    grep -q 'sbuild: for .* in a chroot of sid' "$work/log" || fail "sbuild did not build in unstable"

failures_end
