#!/usr/bin/env bash
# The melody file is deleted between choosing it and the alarm: the alarm
# still sounds, with the fallback tone (880 Hz beeps), within a second of
# its time, and the program says on standard error what it could not play.
# Usage: fault_melody_deleted.sh PROGRAM
source "$(dirname -- "$0")/lib.sh"
e2e_init "$1"
e2e_require_sound

melody=$E2E_WORK/cwd/melody.wav
e2e_tone "$melody" 3 440
e2e_clock "$(e2e_seconds_until '2026-12-18 06:59:30')" movable

e2e_record_start
e2e_launch
main=$E2E_MAIN
# Deleted well before the player makes the melody ready, 10 s ahead: one
# made ready has it open, and would still play it.
alarm=$(e2e_fake_second 25)
e2e_alarms "$alarm" "" 12
rm "$melody"
e2e_log "the alarm's melody deleted"

alarm_at=$(e2e_offset "$(e2e_real_time "$alarm")")
e2e_record_until "$(e2e_calc "$alarm_at + 3")" 40
e2e_record_stop
e2e_alive "$E2E_PID" || e2e_fail "the program ended"
e2e_expect_quiet_before "$alarm_at" "the alarm's second"
e2e_expect_onset "the alarm" "its second" "$alarm_at" "$(e2e_calc "$alarm_at + 3")" 1
e2e_expect_fallback "the alarm" "$E2E_ONSET"
grep -q "^tikalon: cannot play \"$melody\" (.*); playing the fallback tone$" "$E2E_ARTIFACTS/program.log" \
    || e2e_fail "standard error does not say which melody could not be played"
sed 's/^/    /' "$E2E_ARTIFACTS/program.log"
e2e_finish "$main"
