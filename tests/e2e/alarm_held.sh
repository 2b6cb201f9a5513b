#!/usr/bin/env bash
# The program is held (SIGSTOP) from 1.5 s before the alarm's second to 2 s
# after it, as a machine that stalls or is suspended would hold it: let go,
# it rings the second it never saw, within a second. Only the program is
# held, not the machine: the heartbeat goes on, so the run is not void.
# Usage: alarm_held.sh PROGRAM
source "$(dirname -- "$0")/lib.sh"
e2e_init "$1"
e2e_require_sound

e2e_tone "$E2E_WORK/cwd/melody.wav" 3
e2e_clock "$(e2e_seconds_until '2026-12-18 07:29:40')" movable

e2e_record_start
e2e_launch
main=$E2E_MAIN
alarm=$(e2e_fake_second 20)
e2e_alarms "$alarm" "" 2
alarm_real=$(e2e_real_time "$alarm")

e2e_poll 40 e2e_reached "$(e2e_calc "$alarm_real - 1.5")"
kill -STOP "$E2E_PID"
held=$(e2e_now)
e2e_log "program held $(e2e_calc "$alarm_real - $held") s before the alarm's second"
e2e_poll 10 e2e_reached "$(e2e_calc "$alarm_real + 2")"
kill -CONT "$E2E_PID"
let_go=$(e2e_now)
e2e_log "program let go $(e2e_calc "$let_go - $alarm_real") s after the alarm's second"
# A harness so slow that the hold did not span the second proves nothing.
if e2e_true "$held > $alarm_real - 0.5 || $let_go < $alarm_real + 1"; then
    e2e_log "VOID: the hold did not span the alarm's second"
    exit "$E2E_VOID"
fi

let_go_at=$(e2e_offset "$let_go")
e2e_record_until "$(e2e_calc "$let_go_at + 3")" 30
e2e_record_stop

before=$(e2e_peak 0 "$let_go_at")
e2e_log "loudest sample before the program was let go: $before"
e2e_true "$before < 0.01" || e2e_fail "sound before the program was let go (peak $before)"
e2e_expect_onset "the alarm" "the program was let go" "$let_go_at" "" 1
echo "$E2E_DELAY" >"$E2E_ARTIFACTS/held-delay-seconds"
e2e_check_melody "$E2E_ONSET"
rm -f "$E2E_RECORDING"
e2e_finish "$main"
