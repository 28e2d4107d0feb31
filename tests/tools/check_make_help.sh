#!/bin/sh
# `make help` against make's own list of the Makefile's targets (`make -qp`):
# it names each of them once, with a line of text, and nothing else. Then a
# copy of the Makefile with a new target whose rule has no `##` line above it:
# `make help` must die and name it.
# usage: tests/tools/check_make_help.sh SOURCE_DIR
set -eu
project=$(realpath "$(dirname "$0")/../..")
. "$project/scripts/lib.sh"
source=$(realpath "$1")
work_folder
leave_make

# The targets in make's database: the files section, less what make marks as
# no target, the special targets that start with a dot, and the lines that
# set a variable for a target.
{ make -C "$source" -qp 2>/dev/null || true; } |
    sed -n '/^# Files/,/^# files hash-table stats/p' |
    awk '/^# Not a target:/ { getline; next } /^[^#.\t ][^ =]*:/ && !/=/ { sub(/:.*/, ""); print }' |
    LC_ALL=C sort >"$work/targets"
[ "$(wc -l <"$work/targets")" -ge 20 ] || die "make -qp lists only: $(tr '\n' ' ' <"$work/targets")"

make -s -C "$source" help >"$work/help" 2>"$work/errors" || { cat "$work/errors" >&2; die "make help"; }
[ ! -s "$work/errors" ] || die "make help complains: $(cat "$work/errors")"
awk 'NF < 2 { print "no text: " $0 }' "$work/help" >"$work/bare"
[ ! -s "$work/bare" ] || die "$(cat "$work/bare")"
awk '{ print $1 }' "$work/help" | LC_ALL=C sort >"$work/listed"
diff "$work/targets" "$work/listed" >&2 || die "make help lists other targets than make -qp (< make, > help)"
echo "ok: make help names each of the $(wc -l <"$work/targets") targets once, with its line"

cp "$source/Makefile" "$work/Makefile"
printf '\n# A target that forgot its line.\nundocumented-target:\n\ttrue\n' >>"$work/Makefile"
if (cd "$source" && scripts/make-help "$work/Makefile") >/dev/null 2>"$work/errors"; then
    die "make help passes a target without its ## line"
fi
grep -q 'undocumented-target' "$work/errors" || die "make help does not name the new target: $(cat "$work/errors")"
echo "ok: a target without its ## line makes make help fail: $(cat "$work/errors")"
