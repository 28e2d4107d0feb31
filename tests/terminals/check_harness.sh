#!/bin/sh
# The harness must see a terminal left wrong and a picture drawn wrong. The
# program run by a wrapper that, once it has ended, hides the cursor and
# turns echo off again: in xterm of this machine the restore checks fail and
# the others pass. Three builds of the program's sources, each with one
# change made here in a scratch folder (a drop's colour 48 drawn as 49, the
# restore removed, no handler for a resize): each fails its checks and
# passes the others, in xterm of Debian 13 under X and in foot under Wayland.
# usage: check_harness.sh GLYPHFALL
set -u
here=$(dirname "$(realpath "$0")")
project=$(realpath "$here/../..")
. "$project/scripts/lib.sh"
scratch=$(mktemp -d /tmp/glyphfall-harness.XXXXXX)
at_exit 'rm -rf "$scratch"'
on_die 'sed "s/^/  /" "$scratch/out" 2>/dev/null'

# expect WHAT PROGRAM WORD...: the harness on PROGRAM (its runs narrowed by
# the words) fails, with the lines read from standard input among its own,
# each EMULATOR CHECK: RESULT. Skipped where the harness skipped them all.
expect() {
    what=$1 program=$2 start=$(date +%s)
    shift 2
    "$here/run" "$program" "$@" </dev/null >"$scratch/out" 2>&1
    status=$?
    if grep -q '^0 passed, 0 failed' "$scratch/out"; then
        echo "skipped: harness check: $what: $(grep -m 1 '^skipped: ' "$scratch/out")"
        return
    fi
    [ "$status" -ne 0 ] || die "harness check: $what: passed"
    while read -r emulator line; do
        grep -q "^$emulator [^:]*: $line" "$scratch/out" || die "harness check: $what: no line '$emulator ...: $line'"
    done
    echo "ok: harness check: $what ($(($(date +%s) - start)) s)"
    grep ': FAIL: ' "$scratch/out" | sed 's/^/  /'
}

cat > "$scratch/leaves-it-dirty" <<WRAPPER
#!/bin/sh
trap : INT QUIT
"$(realpath "$1")" "\$@"
printf '\033[?25l'
stty -echo
WRAPPER
chmod +x "$scratch/leaves-it-dirty"
if ! command -v xterm >/dev/null; then
    echo "skipped: harness check: no xterm on this machine"
else
    expect "a cursor left hidden and echo left off fail, in xterm" "$scratch/leaves-it-dirty" \
        xterm x "$(. /etc/os-release && echo "$VERSION_ID")" <<EXPECTED
xterm restores the screen: FAIL: cursor not shown
xterm stty -a as before: FAIL: .*> .* -echo 
xterm fills 640x400: ok
xterm colours: ok
xterm ctrl-c: ok
EXPECTED
fi

# build NAME FILE SED: the sources with FILE changed by the sed script, built
# as $scratch/NAME/glyphfall.
build() {
    mkdir "$scratch/$1"
    cp -r "$project/src" "$scratch/$1/"
    sed -i "$3" "$scratch/$1/src/$2"
    ! cmp -s "$project/src/$2" "$scratch/$1/src/$2" || { echo "the change to $2 changed nothing" >"$scratch/$1/log"; return 1; }
    "${CXX:-g++}" -std=c++20 -O2 -I"$scratch/$1/src" "$scratch/$1"/src/*.cpp -o "$scratch/$1/glyphfall" >"$scratch/$1/log" 2>&1
}
build colour screen.hpp 's/38;5;48m/38;5;49m/' &
colour=$!
build no-restore screen.cpp '/^bool screen_restore(int fd) {$/,/^}$/c\
bool screen_restore(int) { return true; }' &
no_restore=$!
build no-resize main.cpp 's/, SIGWINCH}/}/' &
no_resize=$!
for name in colour no_restore no_resize; do
    eval "wait \$$name" || die "harness check: the build $name: $(cat "$scratch/$(echo "$name" | tr _ -)/log")"
done

expect "a drop's colour drawn as another fails, in xterm and foot of Debian 13" "$scratch/colour/glyphfall" \
    13 xterm foot <<EXPECTED
xterm colours: FAIL: none of 48 
xterm colours -b: FAIL: .*none of 48 
xterm fills 640x400: ok
xterm restores the screen: ok
foot colours: FAIL: none of 48 
foot colours -b: FAIL: .*none of 48 
foot fills 640x400: ok
foot restores the screen: ok
EXPECTED
expect "the restore removed fails, in xterm and foot of Debian 13" "$scratch/no-restore/glyphfall" \
    13 xterm foot <<EXPECTED
xterm restores the screen: FAIL: [0-9]* pixels left besides
xterm stty -a as before: FAIL: .*> .* -echo 
xterm colours: ok
xterm fills 960x600 after resize: ok
foot restores the screen: FAIL: [0-9]* pixels left besides
foot stty -a as before: FAIL: .*> .* -echo 
foot colours: ok
foot fills 960x600 after resize: ok
EXPECTED
expect "a resize ignored fails, in xterm and foot of Debian 13" "$scratch/no-resize/glyphfall" \
    13 xterm foot <<EXPECTED
xterm fills 960x600 after resize: FAIL
xterm fills 640x400: ok
xterm colours: ok
xterm restores the screen: ok
foot fills 960x600 after resize: FAIL
foot fills 640x400: ok
foot colours: ok
foot restores the screen: ok
EXPECTED
