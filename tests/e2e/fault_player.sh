#!/usr/bin/env bash
# The melody player is a process of its own, which the clock watches. While
# an alarm rings, the player is crashed (SIGSEGV), then held (SIGSTOP): each
# time the clock ends it, starts it again, and the alarm is heard again; the
# clock itself never stops. After "Стоп музыка" the processor is given back.
# Usage: fault_player.sh PROGRAM
source "$(dirname -- "$0")/lib.sh"
e2e_init "$1"
e2e_require_sound

e2e_tone "$E2E_WORK/cwd/melody.wav" 3 440
e2e_clock "$(e2e_seconds_until '2026-12-18 06:59:30')"
e2e_record_start
e2e_launch
alarm=$(e2e_fake_second 15)
e2e_alarms "$alarm" "" 3
alarm_at=$(e2e_offset "$(e2e_real_time "$alarm")")
e2e_record_until "$(e2e_calc "$alarm_at + 2")" 30
e2e_expect_onset "the alarm" "its second" "$alarm_at" "" 1

# fault SIGNAL WHAT: the player gets SIGNAL; the alarm must come back.
fault() {
    local player at back
    player=$(e2e_player_pid) || e2e_fail "no melody player runs while the alarm rings"
    at=$(e2e_offset "$(e2e_now)")
    kill -"$1" "$player" || e2e_fail "cannot send SIG$1 to the player"
    e2e_log "the player (pid $player) $2 at offset $at"
    e2e_record_until "$(e2e_calc "$at + 6")" 30
    back=$(e2e_return_after "$at")
    [ -n "$back" ] || e2e_fail "the alarm is not heard again after the player $2"
    e2e_log "the alarm is heard again $(e2e_calc "$back - $at") s after the player $2"
    e2e_calc "$back - $at" >"$E2E_ARTIFACTS/back-after-$1-seconds"
    e2e_expect_hz "the alarm after the player $2" "$(e2e_calc "$back + 0.1")" "$(e2e_calc "$back + 0.6")" 440
    e2e_alive "$E2E_PID" || e2e_fail "the clock ended with its player"
    e2e_poll 10 e2e_gone "$player" || e2e_fail "the player that $2 still runs"
    [ "$(e2e_player_pid)" != "$player" ] || e2e_fail "the player that $2 is still the clock's player"
}
fault SEGV "crashed"
fault STOP "was held"
grep -q "the melody player ended (signal 11)" "$E2E_ARTIFACTS/program.log" \
    || e2e_fail "the clock does not say that its player crashed"
grep -q "the melody player stopped answering" "$E2E_ARTIFACTS/program.log" \
    || e2e_fail "the clock does not say that its player was held"

e2e_stop_music "$E2E_MAIN" || e2e_fail "cannot choose \"Стоп музыка\""
stopped=$(e2e_now)
e2e_poll 20 e2e_quiet_processor 5 || e2e_fail "the program still uses $E2E_CPU % of a processor after \"Стоп музыка\""
e2e_log "the program and its player use $E2E_CPU % of a processor $(e2e_calc "$(e2e_now) - $stopped") s after \"Стоп музыка\""
e2e_record_stop
e2e_log "what the program wrote:"
sed 's/^/    /' "$E2E_ARTIFACTS/program.log"
e2e_finish "$E2E_MAIN" 10
