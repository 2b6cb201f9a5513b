#!/usr/bin/env bash
# The sound server dies while an alarm's melody plays and is started again:
# the program runs on, and the next alarm (the second one, same melody file)
# is heard from the new server within a second of its time.
# Usage: fault_sound_server.sh PROGRAM
source "$(dirname -- "$0")/lib.sh"
e2e_init "$1"
command -v pulseaudio >/dev/null || e2e_skip "no pulseaudio"

e2e_pulse_start "$E2E_WORK/pulse"
e2e_tone "$E2E_WORK/cwd/melody.wav" 20 440
e2e_clock "$(e2e_seconds_until '2026-12-18 06:59:30')" movable

e2e_record_start
e2e_launch
main=$E2E_MAIN
first=$(e2e_fake_second 20)
second=$((first + 25))
e2e_alarms "$first" "$second" 1

# The first alarm rings; 3 s into its melody the server is killed.
first_at=$(e2e_offset "$(e2e_real_time "$first")")
e2e_record_until "$(e2e_calc "$first_at + 3")" 40
onset=$(e2e_onset "$first_at" "$(e2e_calc "$first_at + 3")")
[ -n "$onset" ] || e2e_fail "the first alarm is not heard"
e2e_log "first alarm heard $(e2e_calc "$onset - $first_at") s after its second"
e2e_pulse_kill
e2e_record_stop
mv "$E2E_RECORDING" "$E2E_ARTIFACTS/recording-before-kill.raw"

# The program notices the loss (its line on standard error), runs on
# without a server, and then a new one starts at the same place.
lost() { grep -q '^tikalon: ' "$E2E_ARTIFACTS/program.log"; }
e2e_poll 10 lost || e2e_log "no line on standard error about the lost output"
e2e_alive "$E2E_PID" || e2e_fail "the program ended when the sound server died"
e2e_pulse_start "$E2E_WORK/pulse"
e2e_record_start
e2e_true "$(e2e_fake_now) < $second - 2" || e2e_fail "the new sound server took too long to start"

second_at=$(e2e_offset "$(e2e_real_time "$second")")
e2e_expect_alarm "the second alarm" "$second_at" 440 60
e2e_alive "$E2E_PID" || e2e_fail "the program ended"

e2e_log "what the program wrote:"
sed 's/^/    /' "$E2E_ARTIFACTS/program.log"
e2e_finish "$main"
