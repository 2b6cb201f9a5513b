#!/usr/bin/env bash
# Runs a command (./test.sh by default) with every core it may use kept busy
# by another job for the whole run: one busy loop per core, at normal
# priority, started before the command and stopped after it, whatever way
# it ends. A suite that passes here does not lean on an idle machine.
#
# Usage: scripts/busy-test.sh [--cores LIST] [COMMAND [ARG...]]
#   --cores 0-1   pins the command and the loops to those cores (taskset's
#                 list), one loop per core of the list: a two-core machine.
# Exits with the command's status.
set -uo pipefail
# One block, read whole before it runs: bash reads a script as it goes, and
# this one runs for half an hour while its file may change.
{
cd -- "$(dirname -- "$0")/.." || exit 1

cores=
if [ "${1:-}" = --cores ]; then
    cores=${2:?--cores needs a list of cores, e.g. 0-1}
    shift 2
fi
[ $# -gt 0 ] || set -- ./test.sh

pin=()
if [ -n "$cores" ]; then
    command -v taskset >/dev/null || { echo "no taskset (package util-linux)" >&2; exit 1; }
    pin=(taskset -c "$cores")
fi
# The cores the command may run on, as the kernel reads the list: one loop on each.
mapfile -t loop_cores < <("${pin[@]}" sh -c 'taskset -cp $$' | sed 's/.*: //' | tr ',' '\n' \
    | awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); c++) print c }')
[ "${#loop_cores[@]}" -gt 0 ] || { echo "no cores in '$cores'" >&2; exit 1; }

loops=()
stop_loops() {
    local pid
    for pid in "${loops[@]}"; do
        kill "$pid" 2>/dev/null
    done
    for pid in "${loops[@]}"; do
        wait "$pid" 2>/dev/null
    done
    loops=()
}
trap stop_loops EXIT

for core in "${loop_cores[@]}"; do
    # Nice 0 whatever this script was started with: the load competes as an
    # equal, not as a background job that the scheduler sets aside.
    taskset -c "$core" nice -n "$((-$(nice)))" sh -c 'while :; do :; done' &
    loops+=($!)
done
echo "busy-test: ${#loops[@]} busy loops${cores:+ on cores $cores}; running: $*" >&2

# In the background, so that a signal to this script is handled at once
# (bash runs a trap only once its foreground command has ended).
"${pin[@]}" "$@" &
command=$!
trap 'kill -INT "$command" 2>/dev/null; exit 130' INT
trap 'kill -TERM "$command" 2>/dev/null; exit 143' TERM
wait "$command"
status=$?
stop_loops
echo "busy-test: '$*' ended with status $status" >&2
exit "$status"
}
