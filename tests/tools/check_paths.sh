#!/bin/sh
# Every path of the project that its prose names exists: in the Markdown
# files, the Makefile, the .mk files and the comments of the CMakeLists
# files, a word that starts with a top folder (src/, tests/, ship/, ...). A
# placeholder stands for any name (<triple>, $*, {a,b}), and a glob must
# match a file. Then a copy with a path that is gone: it must be named.
# usage: tests/tools/check_paths.sh SOURCE_DIR
set -eu
project=$(realpath "$(dirname "$0")/../..")
. "$project/scripts/lib.sh"
cd "$(realpath "$1")"
work_folder

# stale FILE...: "FILE:LINE: PATH" for each path named in FILE that is not
# in the tree. CMakeLists files only in their comments; a path ends before a
# blank, a quote, a bracket, a comma or an anchor (#), and without its last
# dots and colons.
stale() {
    awk '
    FILENAME ~ /CMakeLists\.txt$/ && !/^[ \t]*#/ { next }
    {
        line = $0
        while (match(line, /(^|[^A-Za-z0-9_.\/$~-])(src|tests|bench|fuzz|man|completion|cmake|debian|ship|scripts|docs)\/[^] \t`\047"(),;|#[]*/)) {
            path = substr(line, RSTART, RLENGTH)
            line = substr(line, RSTART + RLENGTH)
            sub(/^[^a-z]/, "", path)
            sub(/[.:]+$/, "", path)
            # Placeholders as globs: <name>, {a,b}, $(VAR), ${VAR}, $* and $@.
            pattern = path
            gsub(/<[^>]*>|\{[^}]*\}|\$[({][^)}]*[)}]|\$[*@<]/, "*", pattern)
            print pattern "\t" FILENAME ":" FNR ": " path
        }
    }' "$@" >"$work/named"
    while IFS='	' read -r pattern named; do
        # The tarball of a release, which `make check` may run from, leaves
        # debian/ out.
        [ -d "${pattern%%/*}" ] || continue
        # shellcheck disable=SC2086
        set -- $pattern
        [ -e "$1" ] || printf '%s\n' "$named"
    done <"$work/named"
}

set -- README.md CONTRIBUTING.md SECURITY.md docs/*.md tests/README.md ship/README.md ship/*/README.md Makefile \
    tests/*.mk bench/*.mk ship/*/*.mk CMakeLists.txt */CMakeLists.txt
for file in "$@"; do [ -f "$file" ] || die "no $file to read"; done
stale "$@" >"$work/stale"
[ ! -s "$work/stale" ] || die "paths named that are not in the tree:
$(cat "$work/stale")"
echo "ok: the $(wc -l <"$work/named") paths named in $# files of prose and rules are in the tree"

# A path that went away, beside placeholders and globs that match.
cat >"$work/moved.md" <<'EOF'
The tests of `tests/tools/check_gone.sh`, `cmake/toolchains/<triple>.cmake`,
ship/*/test/ and src/rain.* (cmake/toolchains/$*.cmake, [x](docs/development.md#the-map)).
EOF
stale "$work/moved.md" >"$work/stale"
[ "$(cat "$work/stale")" = "$work/moved.md:1: tests/tools/check_gone.sh" ] ||
    die "a path gone was not named, or one that exists was: $(cat "$work/stale")"
echo "ok: a path that is not in the tree is named: tests/tools/check_gone.sh"
