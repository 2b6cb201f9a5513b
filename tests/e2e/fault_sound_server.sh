#!/usr/bin/env bash
# The sound server dies while an alarm's melody plays and is started again:
# the program runs on, and the next alarm (the second one, same melody file)
# is heard from the new server within a second of its time.
# Usage: fault_sound_server.sh PROGRAM
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/fault_common.sh"
e2e_init "$1"
command -v pulseaudio >/dev/null || e2e_skip "no pulseaudio"

fault_pulse_start "$E2E_WORK/pulse"
sox -q -n -r 44100 -c 2 -b 16 "$E2E_WORK/cwd/melody.wav" synth 20 sine 440 vol -6dB
fault_clock_init "$E2E_WORK/clock" $(($(date -d '2026-12-18 06:59:30' +%s) - $(date +%s)))

e2e_record_start
fault_start_program
main=$(e2e_wait_window "Тикалон") || e2e_fail "the main window does not appear"
first=$(fault_next_second 20)
second=$((first + 25))
fault_set_alarms "$main" "$first" "$second" || e2e_fail "cannot set the alarms"
e2e_true "$(fault_fake_now) < $first - 1" || e2e_fail "setting the alarms took too long"
e2e_log "alarms at $(date -d "@$first" +%T) and $(date -d "@$second" +%T) (fake)"

# The first alarm rings; 3 s into its melody the server is killed.
first_at=$(e2e_offset "$(e2e_calc "$first - $FAULT_CLOCK_OFFSET")")
e2e_poll 40 e2e_recorded_past "$(e2e_calc "$first_at + 3")" || e2e_fail "the recording stalls"
onset=$(e2e_onset "$first_at" "$(e2e_calc "$first_at + 3")")
[ -n "$onset" ] || e2e_fail "the first alarm is not heard"
e2e_log "first alarm heard $(e2e_calc "$onset - $first_at") s after its second"
fault_pulse_kill
e2e_record_stop
mv "$E2E_RECORDING" "$E2E_ARTIFACTS/recording-before-kill.raw"

# The program notices the loss (its line on standard error), runs on
# without a server, and then a new one starts at the same place.
lost() { grep -q '^tikalon: ' "$E2E_ARTIFACTS/program.log"; }
e2e_poll 10 lost || e2e_log "no line on standard error about the lost output"
e2e_alive "$E2E_PID" || e2e_fail "the program ended when the sound server died"
fault_pulse_start "$E2E_WORK/pulse"
e2e_record_start
e2e_true "$(fault_fake_now) < $second - 2" || e2e_fail "the new sound server took too long to start"

second_at=$(e2e_offset "$(e2e_calc "$second - $FAULT_CLOCK_OFFSET")")
e2e_poll 60 e2e_recorded_past "$(e2e_calc "$second_at + 3")" || e2e_fail "the recording stalls"
e2e_record_stop
e2e_alive "$E2E_PID" || e2e_fail "the program ended"
onset=$(e2e_onset "$second_at" "$(e2e_calc "$second_at + 3")")
[ -n "$onset" ] || e2e_fail "the second alarm is not heard after the sound server came back"
delay=$(e2e_calc "$onset - $second_at")
hz=$(fault_frequency "$(e2e_calc "$onset + 0.2")" "$(e2e_calc "$onset + 1.2")")
e2e_log "second alarm heard $delay s after its second, at $hz Hz"
e2e_true "$delay <= 1" || e2e_fail "the second alarm sounded $delay s after its second"
fault_near "$hz" 440 || e2e_fail "the second alarm plays $hz Hz, not its melody's 440 Hz"

e2e_log "what the program wrote:"
sed 's/^/    /' "$E2E_ARTIFACTS/program.log"
e2e_close "$main"
e2e_wait_exit 5 || e2e_fail "the program still runs 5 s after its main window was closed"
[ "$E2E_STATUS" = 0 ] || e2e_fail "the program ended with status $E2E_STATUS"
