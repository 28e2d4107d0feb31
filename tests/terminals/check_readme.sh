#!/bin/sh
# The README's table of terminals says where each emulator of the harness's
# table is tried (tests/terminals/run --list): a row for each Debian package
# and none besides, a version in the column of each Debian release it is
# tried in (or, where it is not in that release, `not in Debian N`), X and
# Wayland under "tested under" as the harness runs it, and `not tested:` for
# one it only names. The versions and figures are what a run printed, and
# are not checked.
# usage: check_readme.sh README
set -u
here=$(dirname "$(realpath "$0")")

# Each package, a line: package, then 12 and 13 where it is tried, x and
# wayland where it is tested, or untested.
"$here/run" --list | awk '
    { package = $2; seen[package] = 1 }
    $5 == "untested:" { if ($0 !~ /untested: not in Debian/) tried[package, $3] = 1; next }
    { tried[package, $3] = 1; tested[package] = 1; under[package, $4] = 1 }
    END {
        for (p in seen) {
            line = p
            if (tried[p, 12]) line = line " 12"
            if (tried[p, 13]) line = line " 13"
            if (under[p, "x"]) line = line " x"
            if (under[p, "wayland"]) line = line " wayland"
            if (!tested[p]) line = line " untested"
            print line
        }
    }' | sort > "${TMPDIR:-/tmp}/harness.$$"

awk -F ' *[|] *' '
    /^### Terminals/ { on = 1; next }
    /^#/ { on = 0 }
    on && /^[|]/ && $3 != "Debian package" && $3 !~ /^-+$/ {
        line = $3
        if ($4 != "" && $4 !~ /^not in/) line = line " 12"
        if ($5 != "" && $5 !~ /^not in/) line = line " 13"
        if ($6 ~ /(^|[^A-Za-z])X([^A-Za-z]|$)/) line = line " x"
        if ($6 ~ /Wayland/) line = line " wayland"
        if ($6 ~ /^not tested/) line = line " untested"
        print line
    }' "$1" | sort > "${TMPDIR:-/tmp}/readme.$$"

if diff "${TMPDIR:-/tmp}/harness.$$" "${TMPDIR:-/tmp}/readme.$$" > "${TMPDIR:-/tmp}/diff.$$"; then
    echo "ok: the README's terminals are the harness's, $(wc -l < "${TMPDIR:-/tmp}/readme.$$") packages, each where it is tried"
    status=0
else
    echo "FAIL: the README's terminals are not the harness's (< the harness, > the README):"
    grep '^[<>]' "${TMPDIR:-/tmp}/diff.$$" | sed 's/^/  /'
    status=1
fi
rm -f "${TMPDIR:-/tmp}/harness.$$" "${TMPDIR:-/tmp}/readme.$$" "${TMPDIR:-/tmp}/diff.$$"
exit "$status"
