#!/usr/bin/env bash
# Runs one end-to-end test in a desktop of its own (env.sh: an X server on a
# free display, a window manager, a sound server, a runtime folder), so that
# tests run side by side see nothing of each other, and stops all of it when
# the test ends, fails or runs out of time. Runs the test again when it
# fails void (exit 75): the machine stalled or its clock was set during the
# run, so its timings prove nothing either way. Three void runs in a row fail.
# Usage: run.sh SCRIPT PROGRAM
# TIKALON_E2E_TIMEOUT (s, ctest sets it a little under the test's TIMEOUT):
# what is left of it bounds each run, which is then ended as a failure.
source "$(dirname -- "$0")/env.sh"
set -u
# A display of its own, whatever the caller's.
unset TIKALON_E2E_DISPLAY
trap e2e_env_stop EXIT
deadline=$((SECONDS + ${TIKALON_E2E_TIMEOUT:-880}))

if ! command -v Xvfb >/dev/null || ! e2e_env_start; then
    if [ "${TIKALON_E2E_REQUIRE:-0}" = 1 ]; then
        echo "$(basename "$1"): no desktop for the test (and TIKALON_E2E_REQUIRE=1)" >&2
        exit 1
    fi
    echo "$(basename "$1"): SKIP: no desktop for the test (scripts/install-deps.sh test)" >&2
    exit 77
fi

for run in 1 2 3; do
    left=$((deadline - SECONDS))
    [ "$left" -gt 10 ] || { echo "$(basename "$1"): no time left for run $run" >&2; exit 1; }
    # TERM first: the test's own cleanup stops what it started.
    timeout -k 10 "$left" bash "$1" "$2"
    status=$?
    if [ "$status" = 124 ] || [ "$status" = 137 ]; then
        echo "$(basename "$1"): still running after $left s, ended" >&2
        exit 1
    fi
    [ "$status" = 75 ] || exit "$status"
    echo "run $run of $(basename "$1") was void" >&2
done
echo "$(basename "$1"): three void runs in a row" >&2
exit 1
