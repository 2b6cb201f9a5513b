#!/usr/bin/env bash
# No sound server at all, and no other sound device: an alarm comes, the
# program runs on, keeps its clock and says on standard error that no sound
# output is there, already at start-up. A sound server started later is
# used at once by the alarm, which still rings, and by the next alarm, which
# has the same melody.
# Usage: fault_no_sound_server.sh PROGRAM
source "$(dirname -- "$0")/lib.sh"
e2e_init "$1"
command -v pulseaudio >/dev/null || e2e_skip "no pulseaudio"

e2e_tone "$E2E_WORK/cwd/melody.wav" 3 440
e2e_clock "$(e2e_seconds_until '2026-12-18 06:59:30')" movable
# A server socket where no server runs yet; no ALSA device; no JACK server.
mkdir -p -m 700 "$E2E_WORK/pulse"
: >"$E2E_WORK/no-devices.conf"
printf 'autospawn = no\n' >"$E2E_WORK/pulse/client.conf"
e2e_launch PULSE_SERVER="unix:$E2E_WORK/pulse/pulse.sock" PULSE_CLIENTCONFIG="$E2E_WORK/pulse/client.conf" \
    ALSA_CONFIG_PATH="$E2E_WORK/no-devices.conf" JACK_NO_START_SERVER=1
main=$E2E_MAIN
# Said at start-up, before anything is set to ring.
said() { grep -q '^tikalon: no sound output is available' "$E2E_ARTIFACTS/program.log"; }
e2e_poll 20 said || e2e_fail "standard error does not say at start-up that there is no sound output"
first=$(e2e_fake_second 15)
second=$((first + 30))
e2e_alarms "$first" "$second" 1

e2e_poll "$(e2e_calc "$first - $(e2e_fake_now) + 10")" said \
    || e2e_fail "standard error does not say that there is no sound output"
e2e_alive "$E2E_PID" || e2e_fail "the program ended"
# The program goes on: its windows answer.
e2e_toolbar "$main" 2 1 2 || e2e_fail "the toolbar does not answer after the silent alarm"
form5=$(e2e_wait_window "Переодические звонки") || e2e_fail "\"Периодические звонки\" does not open"
e2e_close "$form5"
e2e_wait_hidden "$form5" || e2e_fail "the periodic chime window does not close"
e2e_log "the program runs on and said: $(grep '^tikalon:' "$E2E_ARTIFACTS/program.log" | tr '\n' ' ')"

# A sound server comes; the second alarm is heard on it.
e2e_pulse_start "$E2E_WORK/pulse"
e2e_record_start
e2e_true "$(e2e_fake_now) < $second - 2" || e2e_fail "the sound server took too long to start"
second_at=$(e2e_offset "$(e2e_real_time "$second")")
e2e_expect_alarm "the second alarm" "$second_at" 440 60
e2e_finish "$main"
