#!/usr/bin/env bash
# What a run of the suite leaves in the folders it shares with the rest of
# the machine, /tmp and /run/lock: every test removes its scratch folders,
# files and locks when it ends, however it ends.
#   leftovers.sh list          prints the names there now, one a line
#   leftovers.sh check BEFORE  fails, naming each, when a name is there now
#                              that the listing in the file BEFORE lacks
# A program outside the suite that makes a name there meanwhile counts too.
set -uo pipefail

list() {
    find /tmp /run/lock -mindepth 1 -maxdepth 1 -printf '%p\n' 2>/dev/null | LC_ALL=C sort
}

case "${1:-}" in
    list) list ;;
    check)
        before=${2:?the listing taken before the run}
        left=$(list | LC_ALL=C comm -13 <(LC_ALL=C sort "$before") -)
        if [ -n "$left" ]; then
            echo "left behind by the run:"
            while IFS= read -r name; do
                echo "  $name ($(stat -c '%U, %y' -- "$name" 2>/dev/null))"
            done <<<"$left"
            exit 1
        fi
        echo "nothing left behind in /tmp and /run/lock"
        ;;
    *) echo "usage: $0 list | check BEFORE" >&2; exit 2 ;;
esac
