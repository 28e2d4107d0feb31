# Sourced by the APT repository's tests: a fresh Debian system, as a user
# has one, in a folder, to run apt in: of the oldest release the repository
# serves, or of the one GLYPHFALL_APT_SUITE names (scripts/debian-releases).
# It is minbase with what the download page's commands use (sudo, curl,
# gpg), made by ship/debs/debian-root from this machine's Debian mirror and
# apt settings and kept for a month. Each root is unpacked from it anew.
# apt_root_run runs a command in one, in mount namespace of its own with its
# own /proc and the host's /dev, on the host's network so that 127.0.0.1 is
# this machine's.
# usage: . ship/apt/test/lib_apt_root.sh; apt_root_make FOLDER; apt_root_run FOLDER COMMAND...
apt_root_suite=$(release_field codename "${GLYPHFALL_APT_SUITE:-$(apt_releases | head -n 1)}") || exit 1
[ "$(release_field apt "$apt_root_suite")" = yes ] ||
    die "GLYPHFALL_APT_SUITE: the APT repository does not serve $apt_root_suite (scripts/debian-releases)"
apt_root_tarball=

# Says why a root cannot be made or entered here, or nothing.
apt_root_refused() {
    [ "$(id -u)" -eq 0 ] || { echo "a root for apt needs root"; return; }
    why=$(unshare --mount --fork --mount-proc true 2>&1) || { echo "the kernel refuses a mount namespace: $why"; return; }
}

apt_root_tarball() {
    [ -z "$apt_root_tarball" ] || return 0
    apt_root_tarball=$(debian_root "$apt_root_suite" apt --variant=minbase \
        --include=sudo,curl,gpg,ca-certificates)
}

# A new root in FOLDER, with only the repository that the test gives it:
# Debian's own are taken out, so apt reaches 127.0.0.1 alone, unless the
# second argument is "debian".
apt_root_make() {
    apt_root_tarball
    mkdir -p "$1"
    tar -xf "$apt_root_tarball" -C "$1"
    [ "${2:-}" = debian ] || rm -f "$1/etc/apt/sources.list" "$1"/etc/apt/sources.list.d/*
    rm -rf "$1"/var/lib/apt/lists/*
    mkdir -p "$1/var/lib/apt/lists/partial"
    # sudo looks its host's name up.
    printf '127.0.0.1 localhost\n127.0.1.1 %s\n' "$(hostname)" >"$1/etc/hosts"
}

apt_root_run() {
    root=$1
    shift
    unshare --mount --fork sh -c '
        root=$1; shift
        mount --make-rprivate /
        mount --rbind /dev "$root/dev"
        mount -t proc proc "$root/proc"
        mount -t tmpfs tmpfs "$root/tmp"
        exec chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root TERM=xterm-256color \
            LANG=C.UTF-8 "$@"' sh "$root" "$@"
}
