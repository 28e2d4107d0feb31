# Sourced by the tests that drive tmux, after scripts/lib.sh: a private
# server whose socket lives in a scratch folder, $work, killed and removed
# when the test ends (KEEP=1 keeps the folder, the pane's raw output in it,
# and names it); `t` runs tmux on it, with the configuration $work/tmux.conf
# when the test writes one.

work=$(mktemp -d)
socket=$work/socket
export TERM=xterm-256color  # the client side; tmux gives each pane its own
unset TMUX

t() {
    conf=/dev/null
    [ -f "$work/tmux.conf" ] && conf=$work/tmux.conf
    tmux -S "$socket" -f "$conf" "$@" </dev/null
}
at_exit 't kill-server 2>/dev/null || true; if [ -n "${KEEP:-}" ]; then echo "kept: $work"; else rm -rf "$work"; fi'

# wait_for WHAT CHECK [ARG...]: runs the check every 0.05 s until it holds.
# Dies after $wait_seconds (20 unless set), or at once if the test's
# `given_up` holds while the check still does not.
wait_for() {
    what=$1
    shift
    tries=0
    until "$@"; do
        if command -v given_up >/dev/null && given_up && ! "$@"; then
            die "gave up waiting for: $what"
        fi
        tries=$((tries + 1))
        [ "$tries" -lt $((${wait_seconds:-20} * 20)) ] || die "timed out waiting for: $what"
        sleep 0.05
    done
}
