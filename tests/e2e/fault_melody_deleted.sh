#!/usr/bin/env bash
# The melody file is deleted between choosing it and the alarm: the alarm
# still sounds, with the fallback tone (880 Hz beeps), within a second of
# its time, and the program says on standard error what it could not play.
# Usage: fault_melody_deleted.sh PROGRAM
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/fault_common.sh"
e2e_init "$1"
e2e_require_sound

melody=$E2E_WORK/cwd/melody.wav
sox -q -n -r 44100 -c 2 -b 16 "$melody" synth 3 sine 440 vol -6dB
fault_clock_init "$E2E_WORK/clock" $(($(date -d '2026-12-18 06:59:30' +%s) - $(date +%s)))

e2e_record_start
fault_start_program
main=$(e2e_wait_window "Тикалон") || e2e_fail "the main window does not appear"
alarm=$(fault_next_second 15)
fault_set_alarms "$main" "$alarm" "" || e2e_fail "cannot set the alarm"
e2e_true "$(fault_fake_now) < $alarm - 1" || e2e_fail "setting the alarm took too long"
rm "$melody"
e2e_log "alarm at $(date -d "@$alarm" +%T) (fake); its melody deleted"

alarm_at=$(e2e_offset "$(e2e_calc "$alarm - $FAULT_CLOCK_OFFSET")")
e2e_poll 40 e2e_recorded_past "$(e2e_calc "$alarm_at + 3")" || e2e_fail "the recording stalls"
e2e_record_stop
e2e_alive "$E2E_PID" || e2e_fail "the program ended"
before=$(e2e_peak 0 "$alarm_at")
e2e_true "$before < 0.01" || e2e_fail "sound before the alarm's second (peak $before)"
onset=$(e2e_onset "$alarm_at" "$(e2e_calc "$alarm_at + 3")")
[ -n "$onset" ] || e2e_fail "the alarm is silent"
delay=$(e2e_calc "$onset - $alarm_at")
# The fallback tone's first beep: 0.1 s of 880 Hz.
hz=$(fault_frequency "$(e2e_calc "$onset + 0.01")" "$(e2e_calc "$onset + 0.09")")
e2e_log "the alarm sounded $delay s after its second, at $hz Hz"
e2e_true "$delay <= 1" || e2e_fail "the alarm sounded $delay s after its second"
fault_near "$hz" 880 || e2e_fail "the alarm plays $hz Hz, not the fallback tone's 880 Hz"
grep -q "^tikalon: cannot play \"$melody\" (.*); playing the fallback tone$" "$E2E_ARTIFACTS/program.log" \
    || e2e_fail "standard error does not say which melody could not be played"
sed 's/^/    /' "$E2E_ARTIFACTS/program.log"

e2e_close "$main"
e2e_wait_exit 5 || e2e_fail "the program still runs 5 s after its main window was closed"
[ "$E2E_STATUS" = 0 ] || e2e_fail "the program ended with status $E2E_STATUS"
