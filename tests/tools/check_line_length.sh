#!/bin/sh
# No line of a text file of the project is over 512 bytes: lintian flags one
# in the source package (very-long-line-length-in-source-file), and its
# tests come late in make test. The files git tracks, or outside a checkout
# every file. Then a copy with a line one byte too long: it must be named.
# usage: tests/tools/check_line_length.sh SOURCE_DIR
set -eu
project=$(realpath "$(dirname "$0")/../..")
. "$project/scripts/lib.sh"
cd "$(realpath "$1")"
work_folder
limit=512

# long: "FILE:LINE: N bytes" for each line over the limit, of the text files
# named on standard input, one a line.
long() {
    tr '\n' '\0' | xargs -0 -r grep -Il '' | tr '\n' '\0' |
        xargs -0 -r env LC_ALL=C awk -v limit=$limit 'length > limit { print FILENAME ":" FNR ": " length " bytes" }'
}

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z | xargs -0 sh -c 'for f; do [ -f "$f" ] && printf "%s\n" "$f"; done' sh >"$work/files"
else
    find . -path ./build -prune -o -type f -print >"$work/files"
fi
long <"$work/files" >"$work/long"
[ ! -s "$work/long" ] || die "lines over $limit bytes:
$(cat "$work/long")"
echo "ok: no line over $limit bytes in the $(wc -l <"$work/files") files"

awk -v limit=$limit 'BEGIN { for (i = 0; i < limit; i++) printf "x"; print ""; for (i = 0; i <= limit; i++) printf "x"; print "" }' \
    >"$work/wide.md"
[ "$(echo "$work/wide.md" | long)" = "$work/wide.md:2: 513 bytes" ] || die "a line of 513 bytes was not named"
echo "ok: a line of $((limit + 1)) bytes is named"
