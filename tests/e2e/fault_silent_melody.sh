#!/usr/bin/env bash
# A melody that decodes to digital silence, made ready ahead of its alarm:
# the player finds nothing audible in it and makes the fallback tone ready
# in its place. The alarm is judged by what reaches the sound server: the
# tone (880 Hz beeps) sounds at once at its second, and standard error says
# why in one line; after "Стоп музыка" a later alarm with a good melody is
# heard at its second.
# Usage: fault_silent_melody.sh PROGRAM
source "$(dirname -- "$0")/lib.sh"
e2e_init "$1"
e2e_require_sound

silent=$E2E_WORK/cwd/1-silent.wav
sox -q -n -r 44100 -c 2 -b 16 "$silent" trim 0 10
e2e_tone "$E2E_WORK/cwd/2-good.wav" 3 440
e2e_clock "$(e2e_seconds_until '2026-12-18 06:59:30')" movable
e2e_record_start
e2e_launch
alarm=$(e2e_fake_second 25)
later=$((alarm + 14))
e2e_alarms "$alarm" "$later" 12 0 1
alarm_at=$(e2e_offset "$(e2e_real_time "$alarm")")
later_at=$(e2e_offset "$(e2e_real_time "$later")")
e2e_record_until "$(e2e_calc "$alarm_at + 5")" 60
e2e_expect_quiet_before "$alarm_at" "the alarm's second"
e2e_expect_onset "the silent alarm" "its second" "$alarm_at" "$(e2e_calc "$alarm_at + 5")" 1
e2e_expect_fallback "the silent alarm" "$E2E_ONSET"
grep -qF "tikalon: cannot play \"$silent\" (nothing of it is audible); playing the fallback tone" \
    "$E2E_ARTIFACTS/program.log" || e2e_fail "standard error does not say that the melody has nothing audible"
e2e_stop_music "$E2E_MAIN" || e2e_fail "\"Стоп музыка\" cannot be chosen"
e2e_expect_alarm "the later alarm" "$later_at" 440 60
e2e_alive "$E2E_PID" || e2e_fail "the program ended"
sed 's/^/    /' "$E2E_ARTIFACTS/program.log"
e2e_finish "$E2E_MAIN"
