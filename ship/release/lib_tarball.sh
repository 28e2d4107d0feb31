# Sourced by ship/release/bom and ship/image/image, before either changes folder:
# what both read from the release's source tarball, and how both add a file
# to the release's SHA256SUMS.
# shellcheck shell=sh

# The packaging is not in the tarball (make dist leaves debian/ out).
tarball_facts_debian=$project/debian

# tarball_facts TARBALL DIR USE: unpacks into DIR the files the facts come
# from and sets title, description, licence, home, repository, commit (which
# git archive wrote into the tarball's first header) and epoch (the time of
# the tarball's files), or fails naming the fact missing and its USE.
tarball_facts() {
    facts_top=$(basename "$1" .tar.gz)
    tar -xzf "$1" -C "$2" "$facts_top/CMakeLists.txt" "$facts_top/LICENSE" "$facts_top/src/settings.hpp"
    facts_top=$2/$facts_top
    epoch=$(stat -c %Y "$facts_top/CMakeLists.txt")
    title=$(sed -n 's/^project(\([^ ]*\) .*/\1/p' "$facts_top/CMakeLists.txt")
    description=$(sed -n 's/^project(.* DESCRIPTION "\([^"]*\)".*/\1/p' "$facts_top/CMakeLists.txt")
    licence=$(sed -n '1s/ License$//p' "$facts_top/LICENSE")
    home=$(sed -n 's/.*settings_home_page = "\([^"]*\)".*/\1/p' "$facts_top/src/settings.hpp")
    repository=$(sed -n 's/^Repository: *//p' "$tarball_facts_debian/upstream/metadata")
    commit=$(gzip -dc "$1" | head -c 1024 | tail -c 512 | tr -d '\000' | sed -n 's/^52 comment=\([0-9a-f]\{40\}\)$/\1/p')
    for fact in title description licence home repository commit; do
        eval "[ -n \"\$$fact\" ]" || die "no $fact for $3"
    done
}

# sums_add FILE: FILE of the current folder into its SHA256SUMS, in place of
# any line it had; the signature over the old sums no longer holds.
sums_add() {
    [ -f SHA256SUMS ] || die "no SHA256SUMS in $PWD: make release makes it"
    grep -v " $1\$" SHA256SUMS >SHA256SUMS.part || true
    sha256sum "$1" >>SHA256SUMS.part
    mv SHA256SUMS.part SHA256SUMS
    rm -f SHA256SUMS.asc
}
