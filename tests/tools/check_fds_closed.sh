#!/bin/bash
# scripts/fds-closed, which the Debian roots are made under: the command sees
# standard input, output and error alone, however many descriptors its caller
# has open (make -j leaves some above 9, which mmdebstrap then handed to dash).
# Usage: check_fds_closed.sh SOURCE_DIR
set -eu
exec 3</dev/null 5</dev/null 8</dev/null 9</dev/null 10</dev/null 11</dev/null 15</dev/null
seen=$("$1/scripts/fds-closed" sh -c 'ls /proc/$$/fd; true' | LC_ALL=C sort -n | tr '\n' ' ')
[ "$seen" = "0 1 2 " ] || { echo "FAIL: the command had open: $seen(not 0 1 2 alone)" >&2; exit 1; }
echo "ok: only 0, 1 and 2 stay open"
