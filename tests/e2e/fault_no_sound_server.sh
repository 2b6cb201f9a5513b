#!/usr/bin/env bash
# No sound server at all, and no other sound device: an alarm comes, the
# program runs on, keeps its clock and says on standard error that no sound
# output is there. A sound server started later is used by the next alarm,
# which has the same melody.
# Usage: fault_no_sound_server.sh PROGRAM
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/fault_common.sh"
e2e_init "$1"
command -v pulseaudio >/dev/null || e2e_skip "no pulseaudio"

sox -q -n -r 44100 -c 2 -b 16 "$E2E_WORK/cwd/melody.wav" synth 3 sine 440 vol -6dB
fault_clock_init "$E2E_WORK/clock" $(($(date -d '2026-12-18 06:59:30' +%s) - $(date +%s)))
# A server socket where no server runs yet; no ALSA device; no JACK server.
mkdir -p -m 700 "$E2E_WORK/pulse"
: >"$E2E_WORK/no-devices.conf"
printf 'autospawn = no\n' >"$E2E_WORK/pulse/client.conf"
fault_start_program PULSE_SERVER="unix:$E2E_WORK/pulse/pulse.sock" PULSE_CLIENTCONFIG="$E2E_WORK/pulse/client.conf" \
    ALSA_CONFIG_PATH="$E2E_WORK/no-devices.conf" JACK_NO_START_SERVER=1
main=$(e2e_wait_window "Тикалон") || e2e_fail "the main window does not appear"
first=$(fault_next_second 15)
second=$((first + 30))
fault_set_alarms "$main" "$first" "$second" || e2e_fail "cannot set the alarms"
e2e_true "$(fault_fake_now) < $first - 1" || e2e_fail "setting the alarms took too long"
e2e_log "alarms at $(date -d "@$first" +%T) and $(date -d "@$second" +%T) (fake), no sound server"

said() { grep -q '^tikalon: no sound output is available' "$E2E_ARTIFACTS/program.log"; }
e2e_poll "$(e2e_calc "$first - $(fault_fake_now) + 10")" said \
    || e2e_fail "standard error does not say that there is no sound output"
e2e_alive "$E2E_PID" || e2e_fail "the program ended"
# The program goes on: its windows answer.
fault_toolbar "$main" 2 1 2 || e2e_fail "the toolbar does not answer after the silent alarm"
form5=$(e2e_wait_window "Переодические звонки") || e2e_fail "\"Периодические звонки\" does not open"
e2e_close "$form5"
e2e_wait_hidden "$form5" || e2e_fail "the periodic chime window does not close"
e2e_log "the program runs on and said: $(grep '^tikalon:' "$E2E_ARTIFACTS/program.log" | tr '\n' ' ')"

# A sound server comes; the second alarm is heard on it.
fault_pulse_start "$E2E_WORK/pulse"
e2e_record_start
e2e_true "$(fault_fake_now) < $second - 2" || e2e_fail "the sound server took too long to start"
second_at=$(e2e_offset "$(e2e_calc "$second - $FAULT_CLOCK_OFFSET")")
e2e_poll 60 e2e_recorded_past "$(e2e_calc "$second_at + 3")" || e2e_fail "the recording stalls"
e2e_record_stop
onset=$(e2e_onset "$second_at" "$(e2e_calc "$second_at + 3")")
[ -n "$onset" ] || e2e_fail "the second alarm is not heard on the sound server that came"
delay=$(e2e_calc "$onset - $second_at")
hz=$(fault_frequency "$(e2e_calc "$onset + 0.2")" "$(e2e_calc "$onset + 1.2")")
e2e_log "second alarm heard $delay s after its second, at $hz Hz"
e2e_true "$delay <= 1" || e2e_fail "the second alarm sounded $delay s after its second"
fault_near "$hz" 440 || e2e_fail "the second alarm plays $hz Hz, not its melody's 440 Hz"

e2e_close "$main"
e2e_wait_exit 5 || e2e_fail "the program still runs 5 s after its main window was closed"
[ "$E2E_STATUS" = 0 ] || e2e_fail "the program ended with status $E2E_STATUS"
