#!/usr/bin/env bash
# A melody that decodes to digital silence: the player plays it and says
# so, but nothing is heard. The alarm is judged by what reaches the sound
# server: within 2 s of its second the fallback tone (880 Hz beeps) sounds
# from a new player, and standard error says why; after "Стоп музыка" a
# later alarm with a good melody is heard at its second.
# Usage: fault_silent_melody.sh PROGRAM
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
e2e_require_sound

# Listed in this order: the first alarm takes row 0, the second row 1.
silent=$E2E_WORK/cwd/1-silent.wav
sox -q -n -r 44100 -c 2 -b 16 "$silent" trim 0 10
e2e_tone "$E2E_WORK/cwd/2-good.wav" 3 440
e2e_clock "$(e2e_seconds_until '2026-12-18 06:59:30')" movable

e2e_record_start
e2e_launch
main=$E2E_MAIN
alarm=$(e2e_fake_second 25)
later=$((alarm + 14))
e2e_alarms "$alarm" "$later" 12 0 1
old_player=$(e2e_player_pid || true)

alarm_at=$(e2e_offset "$(e2e_real_time "$alarm")")
later_at=$(e2e_offset "$(e2e_real_time "$later")")
e2e_record_until "$(e2e_calc "$alarm_at + 5")" 60
e2e_expect_quiet_before "$alarm_at" "the alarm's second"
e2e_expect_onset "the silent alarm" "its second" "$alarm_at" "$(e2e_calc "$alarm_at + 5")" 2.5
e2e_expect_fallback "the silent alarm" "$E2E_ONSET"
[ -z "$old_player" ] || e2e_poll 10 e2e_gone "$old_player" || e2e_fail "the player that played silence still runs"
grep -q "^tikalon: \"$silent\" was not heard within 2 s; the melody player is ended, and a new one sounds the fallback tone in its place$" \
    "$E2E_ARTIFACTS/program.log" || e2e_fail "standard error does not say that the melody was not heard"
e2e_stop_music "$main" || e2e_fail "\"Стоп музыка\" cannot be chosen"

e2e_expect_alarm "the later alarm" "$later_at" 440 60
e2e_alive "$E2E_PID" || e2e_fail "the program ended"
sed 's/^/    /' "$E2E_ARTIFACTS/program.log"
e2e_finish "$main"
