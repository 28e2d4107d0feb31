#!/bin/sh
# `make sid-reprotest` in a folder of its own: the source package of the last
# commit built twice by reprotest in a root of unstable, the second time with
# what Debian's reproducibility tests vary and a user namespace allows: the
# time (a year ahead), the build path, the umask, the locale, the time zone,
# the environment and the home folder. File ordering (disorderfs), user and
# group, and host name need FUSE, a second user and namespaces that it lacks.
# The binary packages must be the same bytes. Without the tests (nocheck):
# they do not touch the packages. Its outcome goes to MATRIX_DIR/sid.reprotest.
# Skipped (77) outside a git checkout, and where the kernel refuses user
# namespaces (in a chroot).
# Usage: check_reproducible.sh SOURCE_DIR MATRIX_DIR
set -eu
project=$(realpath "$(dirname "$0")/../../..")
. "$project/scripts/lib.sh"
entry_check "$1" "$2"

make_in_work "$source" sid-reprotest MATRIX="$matrix"
grep -q '^pass [0-9]*$' "$matrix/sid.reprotest" || { echo "FAIL: sid.reprotest: $(cat "$matrix/sid.reprotest")" >&2; exit 1; }
# Both builds' packages, compared by reprotest's own checksums.
grep -qx 'Reproduction successful' "$work/reprotest/reprotest.log" || { echo "FAIL: reprotest did not say so" >&2; exit 1; }
