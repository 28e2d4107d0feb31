#!/bin/sh
# The tables of Debian's release architectures and releases
# (scripts/architectures, scripts/debian-releases), which the Makefile reads
# by field number and the scripts by column name: every value of the form its
# column wants, each release an architecture names one the APT repository
# serves and its first one with a g++ to build with, a toolchain file for
# each foreign triple; what make derives from them the same as what the
# scripts read. Then a release that neither table has, given to each thing
# that takes one, is refused with its name, and scripts/matrix-table names a
# result it cannot place rather than leave it out.
# usage: check_tables.sh SOURCE_DIR
set -eu
project=$(realpath "$1")
. "$project/scripts/lib.sh"
work_folder
leave_make

# Each row as many fields as the header, each field of its column's form.
# check TABLE COLUMN=REGEX...
check() {
    table=$1
    shift
    awk -v forms="$*" -v table="$table" '
        BEGIN { n = split(forms, pair, " "); for (i = 1; i <= n; i++) { split(pair[i], f, "="); form[f[1]] = f[2] } }
        /^#/ || NF == 0 { next }
        !names { for (i = 1; i <= NF; i++) name[i] = $i; names = NF; next }
        NF != names { print table ": " $1 ": " NF " fields, not " names; next }
        { for (i = 1; i <= NF; i++) if (name[i] in form && $i !~ "^(" form[name[i]] ")$") print table ": " $1 ": " name[i] " " $i }
        END { for (c in form) { found = 0; for (i = 1; i <= names; i++) if (name[i] == c) found = 1; if (!found) print table ": no column " c } }
    ' "$project/scripts/$table" | while read -r line; do echo "FAIL: $line"; done
}
bad=$({
    check architectures 'debian=[a-z0-9]+' 'triple=[a-z0-9_]+-linux-gnu[a-z0-9]*' 'qemu=[a-z0-9_]+' \
        'releases=[a-z]+(,[a-z]+)*' 'qemu_tests=yes|no' 'platform=linux/[a-z0-9]+(/[a-z0-9]+)?' 'class=ELF32|ELF64' \
        'endian=little|big' 'machine=[A-Za-z0-9_/-]+' 'float=hard|soft|-' 'interpreter=/lib[a-z0-9]*/ld[a-z0-9.-]*\.so\.[0-9]+'
    check debian-releases 'codename=[a-z]+' 'number=[0-9]+|unstable' 'matrix=-|(check|tools|clang)(,(check|tools|clang))*' \
        'apt=yes|no' 'policy=-|[0-9]+\.[0-9]+\.[0-9]+' 'gcc=-|[0-9]+'
} 2>&1)
[ -z "$bad" ] || { echo "$bad" >&2; fail "the tables' values"; }

first=1
for arch in $(arch_field debian); do
    for release in $(arch_field releases "$arch" | tr , ' '); do
        [ "$(release_field apt "$release" 2>&1)" = yes ] ||
            fail "$arch: $release: $(release_field apt "$release" 2>&1 | sed 's/^no$/the APT repository does not serve it/')"
    done
    release=$(arch_field releases "$arch" | cut -d, -f1)
    [ "$(release_field gcc "$release" 2>/dev/null)" != - ] || fail "$arch: no g++ version for $release, where it is built"
    [ -n "$first" ] || [ -f "$project/cmake/toolchains/$(arch_field triple "$arch").cmake" ] ||
        fail "$arch: no cmake/toolchains/$(arch_field triple "$arch").cmake"
    first=
done

# What make makes of them, field by number, against the scripts' reading by
# name.
# shellcheck disable=SC2016 # make expands them
make -s -C "$project" --no-print-directory --eval 'tables:
	@printf "%s\n" "$(RELEASE_TARGETS)" "$(IMAGE_PLATFORMS)" "$(CROSS_TARGETS)" "$(DEBIAN_RELEASES)" "$(DEBS_RELEASE)"' \
    tables >"$work/make" 2>&1 || { cat "$work/make" >&2; die "make could not print what it reads of the tables"; }
matrix=$(for release in $(release_field codename); do
    [ "$(release_field matrix "$release")" = - ] || echo "$(release_field matrix "$release") $release"
done)
line() { paste -sd ' ' -; }
{
    for arch in $(arch_field debian); do echo "$arch=$(arch_field triple "$arch")"; done | line
    for arch in $(arch_field debian); do echo "$arch=$(arch_field platform "$arch")"; done | line
    for arch in $(arch_field debian); do [ "$(arch_field qemu_tests "$arch")" = no ] || arch_field triple "$arch"; done | line
    # The releases of the matrix, those with clang first.
    { echo "$matrix" | awk '/clang/ { print $2 }'; echo "$matrix" | awk '!/clang/ { print $2 }'; } | line
    apt_releases | head -n 1
} >"$work/scripts"
diff "$work/scripts" "$work/make" >&2 ||
    fail "make reads other fields of the tables than the scripts (< scripts, > make: RELEASE_TARGETS," \
        "IMAGE_PLATFORMS, CROSS_TARGETS, DEBIAN_RELEASES, DEBS_RELEASE)"

# A release no table has: each refuses it, naming it.
mkdir "$work/tree"
while read -r what command; do
    [ -n "$what" ] || continue
    status=0
    (cd "$project" && eval "$command") >"$work/out" 2>&1 || status=$?
    if [ "$status" -eq 0 ] || ! grep -q 'forky' "$work/out"; then
        cat "$work/out" >&2
        fail "$what took a release no table has (status $status)"
    else
        echo "ok: $what refuses it: $(grep -m 1 forky "$work/out")"
    fi
done <<EOF
release_field  release_field number forky
make           make -n test-debian DEBIAN_RELEASES='trixie forky'
debian-matrix  ship/debs/debian-matrix forky $work/matrix
debian-root    ship/debs/debian-root forky test
debian-package ship/debs/debian-package --for forky $work/none.tar.gz $work/out-package
backport       ship/debs/debian-backport $work/tree forky
lib_apt_root   GLYPHFALL_APT_SUITE=forky sh -c 'project=$project && . scripts/lib.sh && . ship/apt/test/lib_apt_root.sh'
EOF

# The results' table: a row for each release, in the table's order; a result
# of another release or job named as a failure.
mkdir "$work/results"
for release in $(release_field codename); do echo "pass 1" >"$work/results/$release.check"; done
echo "skip 0 no network" >"$work/results/$(release_field codename | head -n 1).apt"
"$project/scripts/matrix-table" "$work/results" >"$work/table" 2>&1 || { cat "$work/table" >&2; fail "matrix-table"; }
[ "$(awk 'NR > 1 && !/^skipped: / { print $1 }' "$work/table")" = "$(release_field codename)" ] ||
    { cat "$work/table" >&2; fail "matrix-table's rows are not the releases of scripts/debian-releases"; }
grep -qx "skipped: no network: $(release_field codename | head -n 1) apt" "$work/table" ||
    { cat "$work/table" >&2; fail "matrix-table does not give the reason of a skipped job"; }
echo "pass 1" >"$work/results/forky.check"
echo "pass 1" >"$work/results/$(release_field codename | head -n 1).lint"
status=0
"$project/scripts/matrix-table" "$work/results" >"$work/table" 2>"$work/errors" || status=$?
cat "$work/errors"
if [ "$status" -ne 1 ] || ! grep -q '^FAIL: .*/forky\.check: no Debian release forky' "$work/errors" ||
    ! grep -q '^FAIL: .*\.lint: no job lint' "$work/errors" || [ ! -s "$work/table" ]; then
    fail "matrix-table did not name the results it cannot place, or left out the rest (status $status)"
fi

failures_end
echo "ok: the tables are well formed and agree, make reads them as the scripts do, and an unknown release is refused"
