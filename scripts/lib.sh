# The shell library of the checks and the pipelines, sourced by each once it
# has set project to the project's folder, a .. for each folder the script
# lies below it: .. from scripts/, ../.. from tests/tools/ and ship/*/,
# ../../.. from ship/*/test/ (debian/tests/, run by autopkgtest from the
# tree, takes $PWD). So ship/debs/test/check_sbuild.sh:
#   project=$(realpath "$(dirname "$0")/../../..")
#   . "$project/scripts/lib.sh"
# POSIX sh. A script keeps what is its own; what two of them do is here.

# Failing: fail counts a failed check and goes on, so that one run shows them
# all; die stops at once, for a check that nothing after it can follow;
# failures_end ends a script that counted. on_die COMMAND has die run COMMAND
# first, its output to standard error: what a failure needs shown, the pane
# of a terminal, a log; the last added first.
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
lib_on_die=
on_die() {
    lib_on_die="$1
$lib_on_die"
}
die() {
    echo "FAIL: $*" >&2
    # Once: a command of on_die that dies ends the script.
    lib_shows=$lib_on_die
    lib_on_die=
    eval "$lib_shows" >&2 || true
    exit 1
}
failures_end() {
    [ "$failures" -eq 0 ] || { echo "$failures failed" >&2; exit 1; }
}

# Clean-up that composes: at_exit COMMAND runs COMMAND when the script ends,
# however it ends, the last added first. A helper adds its own and never
# replaces another's. A signal ends the script, so that they run then too.
lib_at_exit=
lib_exit() {
    lib_status=$?
    trap - EXIT
    set +e
    eval "$lib_at_exit"
    exit "$lib_status"
}
at_exit() {
    lib_at_exit="$1
$lib_at_exit"
    trap lib_exit EXIT
    trap 'exit 1' INT TERM HUP
}

# work_folder: $work, a new folder removed at exit.
work_folder() {
    work=$(mktemp -d)
    at_exit 'rm -rf "$work"'
}

# in_memory: TMPDIR on /dev/shm where it is a tmpfs that runs programs and
# memory has room for the largest root thrice over (8 GB): the roots that
# are made, unpacked and built in there wait on no disk. On a disk, dpkg's
# syncs double the time a root takes to make.
in_memory() {
    [ "$(awk '$1 == "MemAvailable:" { print $2 }' /proc/meminfo 2>/dev/null)" -gt 8000000 ] 2>/dev/null || return 0
    awk '$2 == "/dev/shm" && $3 == "tmpfs" && $4 !~ /(^|,)noexec(,|$)/ { found = 1 } END { exit !found }' \
        /proc/mounts 2>/dev/null || return 0
    TMPDIR=/dev/shm
    export TMPDIR
}

# took WHAT START: says that WHAT, begun at START (date +%s), is made, and how
# long it took; in make test, notes it for scripts/gate-times too.
took() {
    lib_now=$(date +%s)
    echo "made $1 in $((lib_now - $2)) s" >&2
    [ -z "${GATE_TIMES-}" ] || printf 'root\t%s\t%s\t%s\n' "$1" "$(($2 * 1000))" "$((lib_now * 1000))" >>"$GATE_TIMES"
}

# make, and what make runs, as if run from a shell: a test or a pipeline that
# make started must not join its jobserver or its flags.
leave_make() { unset MAKEFLAGS MFLAGS MAKELEVEL; }
make_alone() { env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make "$@"; }

# checkout DIR: $source, the git checkout DIR, whose last commit the check
# takes; outside one the check is skipped.
checkout() {
    source=$(realpath "$1")
    git -C "$source" rev-parse --verify -q HEAD >/dev/null 2>&1 || { echo "skipped: not a git checkout"; exit 77; }
}

# release_given SOURCE DIST NAME: what the checks of a release take:
# $source (checkout), $dist, the folder of the release, and $name and
# $version of the release.
release_given() {
    checkout "$1"
    dist=$(realpath "$2")
    name=$3
    version=${name##*-}
}

# entry_check SOURCE MATRIX: what the checks of Debian's entry checks take:
# $source (checkout), $matrix, the folder of their outcomes, made; and $work.
entry_check() {
    checkout "$1"
    matrix=$(mkdir -p "$2" && realpath "$2")
    work_folder
}

# need PACKAGE...: installs them as root, names them otherwise.
need() { "$project/scripts/need-packages" "$@"; }

# This machine's Debian mirror: the one apt takes this release's main part
# from, else Debian's own.
debian_mirror() {
    lib_host=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    lib_mirror=$(apt-cache policy | awk -v suite="$lib_host" '
        $1 ~ /^[0-9]+$/ && $2 ~ /:\/\// { uri = $2 }
        $1 == "release" && $2 ~ "o=Debian," && $2 ~ ",n=" suite "," { print uri; exit }')
    echo "${lib_mirror:-http://deb.debian.org/debian}"
}

# debian_root SUITE NAME [MMDEBSTRAP_OPTION...]: the cached root of a Debian
# release, a tarball (ship/debs/debian-root); prints its path.
debian_root() { "$project/ship/debs/debian-root" "$@"; }

# dsc_files DSC: the names of the files a source package is made of.
dsc_files() { sed -n '/^Files:/,/^[^ ]/s/^ [0-9a-f]* [0-9]* //p' "$1"; }

# release_sums RELEASE: "SHA256 PATH" for each index an APT Release lists.
release_sums() { awk '/^SHA256:/ { on = 1; next } /^[^ ]/ { on = 0 } on { print $1, $3 }' "$1"; }

# throwaway_key FOLDER TIME: an OpenPGP key (ed25519, no passphrase) in a
# GNUPGHOME of its own under FOLDER, stopped at exit. A key must be older than
# what it signs, and releases are signed at their commit's time: this one is
# made a day before TIME (seconds since 1970). Sets GNUPGHOME (exported),
# throwaway_fingerprint and throwaway_key, the public key, exported minimal
# as debian/upstream/signing-key.asc holds one.
throwaway_key() {
    command -v gpg >/dev/null && command -v gpgv >/dev/null || need gpg gpgv
    GNUPGHOME=$1/gnupg
    export GNUPGHOME
    mkdir -m 700 "$GNUPGHOME"
    at_exit "GNUPGHOME='$GNUPGHOME' gpgconf --kill gpg-agent 2>/dev/null"
    gpg --batch --quiet --passphrase '' --faked-system-time "$(($2 - 86400))!" \
        --quick-gen-key 'glyphfall test key <test@glyphfall.invalid>' ed25519 sign never 2>/dev/null
    throwaway_fingerprint=$(gpg --batch --with-colons --list-secret-keys 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }')
    [ -n "$throwaway_fingerprint" ] || die "no throwaway key made"
    throwaway_key=$1/throwaway-key.asc
    gpg --batch --export --export-options export-minimal --armor "$throwaway_fingerprint" >"$throwaway_key"
}

# make_in_work SOURCE TARGET...: `make TARGET...` of SOURCE with BUILD=$work
# (work_folder first), its output kept in $work/log and shown after. Returns
# 77 with the reason when a target says it is skipped, 1 when it fails.
make_in_work() {
    lib_source=$1
    shift
    lib_status=0
    make_alone -s -C "$lib_source" "$@" BUILD="$work" >>"$work/log" 2>&1 || lib_status=$?
    if grep -q '^skipped: ' "$work/log"; then
        grep '^skipped: ' "$work/log"
        return 77
    fi
    cat "$work/log"
    [ "$lib_status" -eq 0 ] || { echo "FAIL: make $* exited $lib_status" >&2; return 1; }
}

# signed_make SOURCE TARGET...: make_in_work, from the tarball of SOURCE
# (`make dist`) signed with a throwaway key, and with that key in place of
# the release key in the package's debian/upstream, as a signed release
# leaves them.
signed_make() {
    throwaway_key "$work" "$(git -C "$1" log -1 --format=%ct)"
    make_alone -s -C "$1" dist BUILD="$work" >"$work/log" 2>&1 ||
        { cat "$work/log"; echo "FAIL: make dist" >&2; return 1; }
    for tarball in "$work"/dist/glyphfall-*.tar.gz; do
        gpg --batch --quiet --armor --detach-sign -u "$throwaway_fingerprint" -o "$tarball.asc" "$tarball"
    done
    GLYPHFALL_UPSTREAM_KEY=$throwaway_key make_in_work "$@"
}

# debs_version SOURCE: the version of the packages that `make debs` builds
# from SOURCE: its debian/changelog's, as the build for the oldest release
# that the APT repository serves (ship/debs/debian-backport).
debs_version() {
    lib_version=$(dpkg-parsechangelog -l "$1/debian/changelog" -S Version)
    echo "$lib_version~bpo$(release_field number "$(apt_releases | head -n 1)")+1"
}

# debs_made VERSION: the files `make debs` leaves, VERSION's source package
# and a binary package for each architecture, sorted.
debs_made() {
    {
        echo "glyphfall_${1%-*}.orig.tar.gz"
        echo "glyphfall_${1%-*}.orig.tar.gz.asc"
        echo "glyphfall_$1.debian.tar.xz"
        echo "glyphfall_$1.dsc"
        for lib_arch in $(arch_field debian); do echo "glyphfall_${1}_$lib_arch.deb"; done
    } | LC_ALL=C sort
}

# The table of Debian's release architectures (scripts/architectures) and
# that of its releases (scripts/debian-releases), a line each, the columns
# named by the first: arch_field FIELD [ARCH] prints FIELD of ARCH, or of
# every one, in the table's order; release_field FIELD [RELEASE] the same of a
# release. A row is named by either of its first two fields: an architecture
# by its Debian name or its triple, a release by its codename or its number.
# A name or a column that the table has not is an error, which says so.
arch_field() { lib_table architectures "$1" "${2:-}" architecture; }
release_field() { lib_table debian-releases "$1" "${2:-}" "Debian release"; }
lib_table() { # TABLE FIELD NAME WHAT
    awk -v table="scripts/$1" -v field="$2" -v name="$3" -v what="$4" '
        /^#/ || NF == 0 { next }
        !names {
            for (i = 1; i <= NF; i++) column[$i] = i
            names = 1
            if (!(field in column)) { print "no column " field " in " table >"/dev/stderr"; bad = 1; exit 1 }
            next
        }
        { known = known " " $1 }
        name == "" || $1 == name || $2 == name { print $column[field]; found = 1 }
        END {
            if (!bad && name != "" && !found) {
                print "no " what " " name " in " table ", which has" known >"/dev/stderr"
                exit 1
            }
        }' "$project/scripts/$1"
}

# apt_releases: the codenames of the releases that the APT repository serves,
# oldest first; the packages are built for the first.
apt_releases() {
    for lib_release in $(release_field codename); do
        [ "$(release_field apt "$lib_release")" = no ] || echo "$lib_release"
    done
}

# built_for DEBS: the codename of the release that the binary packages in
# DEBS are built for, as their version names it: <number> of ~bpo<number>+1,
# unstable otherwise.
built_for() {
    lib_version=$(ls "$1" | sed -n 's/^glyphfall_\([^_]*\)_[a-z0-9]*\.deb$/\1/p' | head -n 1)
    case $lib_version in
        *~bpo*) lib_number=${lib_version##*~bpo} && release_field codename "${lib_number%%+*}" ;;
        *) release_field codename unstable ;;
    esac
}
