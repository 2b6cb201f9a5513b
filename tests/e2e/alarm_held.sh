#!/usr/bin/env bash
# The program is held (SIGSTOP) from 1.5 s before the alarm's second to 2 s
# after it, as a machine that stalls or is suspended would hold it: let go,
# it rings the second it never saw, within a second. Only the program is
# held, not the machine: the heartbeat goes on, so the run is not void.
# Usage: alarm_held.sh PROGRAM
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/fault_common.sh"
e2e_init "$1"
e2e_require_sound

e2e_tone "$E2E_WORK/cwd/melody.wav" 3
fault_clock_init "$E2E_WORK/clock" $(($(date -d '2026-12-18 07:29:40' +%s) - $(date +%s)))

e2e_record_start
fault_start_program
main=$(e2e_wait_window "Тикалон") || e2e_fail "the main window does not appear"
alarm=$(fault_next_second 20)
fault_set_alarms "$main" "$alarm" "" || e2e_fail "cannot set the alarm"
alarm_real=$(e2e_calc "$alarm - $FAULT_CLOCK_OFFSET")
e2e_log "alarm at $(date -d "@$alarm" +%T) (fake), $(e2e_calc "$alarm_real - $(e2e_now)") s ahead"
e2e_before "$(e2e_calc "$alarm_real - 2")" || e2e_fail "setting the alarm took too long"

e2e_poll 40 fault_reached "$(e2e_calc "$alarm_real - 1.5")"
kill -STOP "$E2E_PID"
held=$(e2e_now)
e2e_log "program held $(e2e_calc "$alarm_real - $held") s before the alarm's second"
e2e_poll 10 fault_reached "$(e2e_calc "$alarm_real + 2")"
kill -CONT "$E2E_PID"
let_go=$(e2e_now)
e2e_log "program let go $(e2e_calc "$let_go - $alarm_real") s after the alarm's second"
# A harness so slow that the hold did not span the second proves nothing.
if e2e_true "$held > $alarm_real - 0.5 || $let_go < $alarm_real + 1"; then
    e2e_log "VOID: the hold did not span the alarm's second"
    exit "$E2E_VOID"
fi

let_go_at=$(e2e_offset "$let_go")
e2e_poll 30 e2e_recorded_past "$(e2e_calc "$let_go_at + 3")" || e2e_fail "the recording stalls"
e2e_record_stop

before=$(e2e_peak 0 "$let_go_at")
e2e_log "loudest sample before the program was let go: $before"
e2e_true "$before < 0.01" || e2e_fail "sound before the program was let go (peak $before)"
onset=$(e2e_onset "$let_go_at")
[ -n "$onset" ] || e2e_fail "the alarm does not ring after the program is let go"
delay=$(e2e_calc "$onset - $let_go_at")
e2e_log "the alarm sounded $delay s after the program was let go"
echo "$delay" >"$E2E_ARTIFACTS/held-delay-seconds"
e2e_true "$delay <= 1" || e2e_fail "the alarm sounded $delay s after the program was let go, more than 1 s"
e2e_check_melody "$onset"
rm -f "$E2E_RECORDING"

e2e_close "$main"
e2e_wait_exit 5 || e2e_fail "the program still runs 5 s after its main window was closed"
[ "$E2E_STATUS" = 0 ] || e2e_fail "the program ended with status $E2E_STATUS"
