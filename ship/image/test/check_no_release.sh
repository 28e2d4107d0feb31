#!/bin/sh
# `make image` and `make site` take the release that `make release` leaves:
# in a fresh clone of the last commit, without one, each must stop at once
# with a single line that says to run `make release`, and no stack trace.
# usage: ship/image/test/check_no_release.sh SOURCE_DIR
set -eu
project=$(realpath "$(dirname "$0")/../../..")
. "$project/scripts/lib.sh"
checkout "$1"
work_folder
leave_make

git clone --quiet "$source" "$work/clone"
for target in image site; do
    status=0
    (cd "$work/clone" && timeout 60 make "$target") >"$work/out" 2>&1 || status=$?
    lines=$(wc -l <"$work/out")
    if [ "$status" -eq 0 ] || [ "$lines" -ne 1 ] || ! grep -q 'run make release' "$work/out" ||
        grep -q '^ *at ' "$work/out"; then
        cat "$work/out" >&2
        fail "make $target without a release: status $status, $lines lines"
    else
        echo "ok: make $target without a release, status $status: $(cat "$work/out")"
    fi
    [ ! -e "$work/clone/build" ] || fail "make $target built something first: $(ls "$work/clone/build")"
done
failures_end
