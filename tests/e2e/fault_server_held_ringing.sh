#!/usr/bin/env bash
# The sound server stops answering (held with SIGSTOP) while an alarm
# already rings, for 30 s, with a stream of silence keeping the sink busy and
# a recorder on its monitor all through the hold, as a desktop has them
# (another program's sound, a meter): once the server goes on (SIGCONT) the
# alarm is heard again within 1.5 s, and "Стоп музыка" stops it.
# TIKALON_E2E_SOUND picks the server.
# Usage: fault_server_held_ringing.sh PROGRAM
source "$(dirname -- "$0")/lib.sh"
e2e_init "$1"

hold_seconds=${TIKALON_E2E_HOLD_SECONDS:-30}

# A server of the test's own: the shared one must not be held.
e2e_pulse_start "$E2E_WORK/pulse"
e2e_tone "$E2E_WORK/cwd/melody.wav" 3
e2e_clock "$(e2e_seconds_until '2026-12-18 06:59:30')" movable

e2e_record_start
e2e_launch
main=$E2E_MAIN
alarm=$(e2e_fake_second 15)
e2e_alarms "$alarm" "" 3
alarm_real=$(e2e_real_time "$alarm")
alarm_at=$(e2e_offset "$alarm_real")

# It rings: its melody is heard at its second.
e2e_record_until "$(e2e_calc "$alarm_at + 2")" 40
e2e_expect_onset "the alarm" "its second" "$alarm_at" "" 1
e2e_check_melody "$E2E_ONSET"

held=no
release() {
    [ "$held" = yes ] || return 0
    e2e_pulse_go_on
    held=no
    released=$(e2e_now)
    e2e_log "sound server $E2E_PULSE_PID goes on"
}
trap 'release; e2e_cleanup' EXIT

e2e_pulse_hold || e2e_fail "cannot hold the sound server"
held=yes
held_from=$(e2e_now)
e2e_log "sound server $E2E_PULSE_PID held $(e2e_calc "$held_from - $alarm_real") s after the alarm's second"
e2e_poll "$((hold_seconds + 10))" e2e_reached "$(e2e_calc "$held_from + $hold_seconds")"
e2e_alive "$E2E_PID" || e2e_fail "the program ended while the sound server was held"
player=$(e2e_player_pid) || e2e_fail "no player process while the sound server is held"
# While held, the monitor delivers nothing; once the server goes on, a
# null sink renders what it missed at once, so the recording's offsets are
# no longer real time: when each part of it arrived is logged instead.
arrivals=$E2E_ARTIFACTS/arrivals.log
release_at=$(e2e_rec_seconds)
release
( while :; do echo "$(e2e_now) $(e2e_rec_bytes)"; sleep 0.02; done ) >"$arrivals" &
E2E_BG_PIDS+=($!)
e2e_log "the server was held for $(e2e_calc "$released - $held_from") s; the recording resumes at $release_at s"

# Every arrival after 6 s of real time has been seen.
e2e_poll 20 e2e_reached "$(e2e_calc "$released + 6")"
e2e_record_stop
# arrived TIME: how much of the recording had arrived by then (bytes).
arrived() { awk -v t="$1" '$1 <= t { b = $2 } END { print b + 0 }' "$arrivals"; }
# What arrives within 0.1 s of the server going on is what it held back
# (and a null sink's catch-up): the alarm is looked for after it.
from=$(e2e_calc "$(arrived "$(e2e_calc "$released + 0.1")") / ($E2E_RATE * $E2E_FRAME_BYTES)")
onset=$(e2e_onset "$from")
[ -n "$onset" ] || e2e_fail "the alarm is not heard within 6 s of the sound server going on"
heard=$(awk -v b="$(e2e_calc "$onset * $E2E_RATE * $E2E_FRAME_BYTES")" '$2 >= b { print $1; exit }' "$arrivals")
[ -n "$heard" ] || e2e_fail "the alarm is not heard within 6 s of the sound server going on"
delay=$(e2e_calc "$heard - $released")
e2e_log "the alarm is heard again $delay s after the sound server went on (the recording from $release_at s: $(e2e_calc "$from - $release_at") s held back, the alarm $(e2e_calc "$onset - $from") s after that)"
echo "$delay" >"$E2E_ARTIFACTS/held-delay-seconds"
e2e_check_melody "$onset"
e2e_true "$delay <= 1.5" || e2e_fail "the alarm came back $delay s after the sound server went on, more than 1.5 s"
e2e_stop_music "$main" || e2e_fail "cannot choose \"Стоп музыка\""
e2e_log "what the program wrote:"
sed 's/^/    /' "$E2E_ARTIFACTS/program.log"
e2e_finish "$main" 10
