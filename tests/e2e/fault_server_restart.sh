#!/usr/bin/env bash
# The sound server is killed while an alarm rings and a new one starts a
# few seconds later (what a desktop does after a crash, "pulseaudio -k" or
# a PipeWire restart): the alarm, never stopped, is heard from the new
# server within 2 s of its answering, its melody again, and "Стоп музыка"
# silences it. TIKALON_E2E_SOUND picks the server.
# Usage: fault_server_restart.sh PROGRAM
source "$(dirname -- "$0")/lib.sh"
e2e_init "$1"

e2e_pulse_start "$E2E_WORK/sound"
e2e_tone "$E2E_WORK/cwd/melody.wav" 3 440
e2e_clock "$(e2e_seconds_until '2026-12-18 06:59:30')" movable

e2e_record_start
e2e_launch
main=$E2E_MAIN
alarm=$(e2e_fake_second 15)
e2e_alarms "$alarm" "" 1

# It rings; 2 s into it the server is killed.
alarm_at=$(e2e_offset "$(e2e_real_time "$alarm")")
e2e_record_until "$(e2e_calc "$alarm_at + 2")" 40
onset=$(e2e_onset "$alarm_at" "$(e2e_calc "$alarm_at + 2")")
[ -n "$onset" ] || e2e_fail "the alarm is not heard before the server is killed"
e2e_log "the alarm is heard $(e2e_calc "$onset - $alarm_at") s after its second"
e2e_pulse_kill
e2e_record_stop
mv "$E2E_RECORDING" "$E2E_ARTIFACTS/recording-before-kill.raw"

lost() { grep -q '^tikalon: the sound output failed' "$E2E_ARTIFACTS/program.log"; }
e2e_poll 10 lost || e2e_log "no line on standard error about the lost output"
e2e_alive "$E2E_PID" || e2e_fail "the program ended when the sound server died"
# A while without a server, as a desktop's restart takes.
e2e_poll 10 e2e_reached "$(e2e_calc "$(e2e_now) + 3")"

e2e_pulse_start "$E2E_WORK/sound"
answered=$(e2e_now)
# When the server plays the program's stream; the recorder takes longer
# than that to start, so the recording only says what is heard.
e2e_pulse_heard_after "$answered" 10 || e2e_fail "the alarm is not played by the new server within 10 s"
e2e_log "the alarm is played $E2E_HEARD_DELAY s after the new server answered"
echo "$E2E_HEARD_DELAY" >"$E2E_ARTIFACTS/restart-delay-seconds"
e2e_true "$E2E_HEARD_DELAY <= 2" \
    || e2e_fail "the alarm came back $E2E_HEARD_DELAY s after the new server answered, more than 2 s"
e2e_record_start
e2e_record_until 2.5 20
onset=$(e2e_onset 0 2.5)
[ -n "$onset" ] || e2e_fail "the alarm is not heard from the new server"
# A stream that only exists says nothing: the alarm sounds as soon as the
# recording begins.
e2e_true "$onset < 0.2" || e2e_fail "the alarm sounds only $onset s into the recording"
e2e_expect_hz "the alarm" "$(e2e_calc "$onset + 0.1")" "$(e2e_calc "$onset + 1.1")" 440

e2e_stop_music "$main" || e2e_fail "cannot choose \"Стоп музыка\""
stopped_at=$(e2e_offset "$(e2e_now)")
e2e_record_until "$(e2e_calc "$stopped_at + 2.5")" 20
e2e_record_stop
quiet=$(e2e_peak "$(e2e_calc "$stopped_at + 1")" "$(e2e_calc "$stopped_at + 2.5")")
e2e_true "$quiet < 0.01" || e2e_fail "sound goes on after \"Стоп музыка\" (peak $quiet)"
e2e_log "what the program wrote:"
sed 's/^/    /' "$E2E_ARTIFACTS/program.log"
rm -f "$E2E_RECORDING"
e2e_finish "$main"
