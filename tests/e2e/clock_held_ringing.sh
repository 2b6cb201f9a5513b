#!/usr/bin/env bash
# The program alone is held (SIGSTOP) for 30 s while its alarm rings, as a
# machine that stalls or swaps holds it; its player and the sound server go
# on. Let go, it keeps its player (the same process, never taken for one
# that stopped answering), the alarm is still heard within 1.5 s, "Стоп
# музыка" stops it, and a later alarm rings at its second.
# Usage: clock_held_ringing.sh PROGRAM
source "$(dirname -- "$0")/lib.sh"
e2e_init "$1"
e2e_require_sound

hold_seconds=${TIKALON_E2E_HOLD_SECONDS:-30}

e2e_tone "$E2E_WORK/cwd/melody.wav" 3
e2e_clock "$(e2e_seconds_until '2026-12-18 07:29:30')" movable

e2e_record_start
e2e_launch
main=$E2E_MAIN
alarm=$(e2e_fake_second 15)
# The second alarm's time is set now, well after the hold.
later=$(e2e_fake_second "$((15 + hold_seconds + 30))")
e2e_alarms "$alarm" "$later" 2
alarm_real=$(e2e_real_time "$alarm")
e2e_record_until "$(e2e_calc "$(e2e_offset "$alarm_real") + 1.5")" 40
e2e_expect_onset "the alarm" "its second" "$(e2e_offset "$alarm_real")" "" 1
e2e_check_melody "$E2E_ONSET"
player=$(e2e_player_pid) || e2e_fail "no player process while the alarm rings"

held=no
let_go() {
    [ "$held" = yes ] || return 0
    e2e_signal CONT "$E2E_PID"
    held=no
}
trap 'let_go; e2e_cleanup' EXIT
e2e_signal STOP "$E2E_PID" || e2e_fail "cannot hold the program"
held=yes
held_from=$(e2e_now)
e2e_log "program $E2E_PID held $(e2e_calc "$held_from - $alarm_real") s after the alarm's second"
e2e_poll "$((hold_seconds + 10))" e2e_reached "$(e2e_calc "$held_from + $hold_seconds")"
let_go
released=$(e2e_now)
e2e_log "program let go after $(e2e_calc "$released - $held_from") s"

# The recording runs in real time all through: the alarm sounds on the
# whole time, and within 1.5 s of the program going on at the latest.
released_at=$(e2e_offset "$released")
e2e_record_until "$(e2e_calc "$released_at + 4")" 20
now_player=$(e2e_player_pid) || e2e_fail "no player process after the program was let go"
[ "$now_player" = "$player" ] || e2e_fail "the player $player was replaced by $now_player after the program was let go"
e2e_expect_onset "the alarm" "the program was let go" "$(e2e_calc "$released_at + 1.5")" "" 0.1
e2e_check_melody "$(e2e_calc "$released_at + 1.5")"
grep -q "stopped answering" "$E2E_ARTIFACTS/program.log" \
    && e2e_fail "the program took its player for one that does not answer"

e2e_stop_music "$main" || e2e_fail "cannot choose \"Стоп музыка\""
stopped=$(e2e_now)
e2e_record_until "$(e2e_calc "$(e2e_offset "$stopped") + 1.5")" 20
e2e_recording_quiet || e2e_fail "the alarm goes on after \"Стоп музыка\""

# The later alarm rings at its second.
later_real=$(e2e_real_time "$later")
e2e_record_until "$(e2e_calc "$(e2e_offset "$later_real") + 3")" "$((hold_seconds + 60))"
e2e_record_stop
e2e_expect_onset "the later alarm" "its second" "$(e2e_offset "$later_real")" "" 1
e2e_check_melody "$E2E_ONSET"
[ "$(e2e_player_pid)" = "$player" ] || e2e_log "the later alarm rang from player $(e2e_player_pid)"
e2e_log "what the program wrote:"
sed 's/^/    /' "$E2E_ARTIFACTS/program.log"
rm -f "$E2E_RECORDING"
e2e_finish "$main"
