#!/usr/bin/env bash
# Runs one end-to-end test, and runs it again when it fails void (exit 75):
# the machine stalled or its clock was set during the run, so its timings
# prove nothing either way. Three void runs in a row fail.
# Usage: run.sh SCRIPT PROGRAM
for run in 1 2 3; do
    bash "$1" "$2"
    status=$?
    [ "$status" = 75 ] || exit "$status"
    echo "run $run of $(basename "$1") was void" >&2
done
echo "$(basename "$1"): three void runs in a row" >&2
exit 1
