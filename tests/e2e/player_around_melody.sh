#!/usr/bin/env bash
# The melody player runs only around a melody. With nothing set, the first
# player (which says at start-up what cannot play) goes, and the clock holds
# nothing of GStreamer. Once an alarm is set, a player is started before its
# second and opens the melody then, ahead of it; nothing sounds before the
# second, and the melody is heard at it.
# Usage: player_around_melody.sh PROGRAM
source "$(dirname -- "$0")/lib.sh"
e2e_init "$1"
e2e_require_sound

e2e_tone "$E2E_WORK/cwd/melody.wav" 3
e2e_clock "$(e2e_seconds_until '2026-12-18 07:29:40')"
e2e_launch

# gstreamer_in PID: the libraries of GStreamer that process has loaded.
gstreamer_in() { grep -o '/[^ ]*libgst[^ ]*\.so[^ ]*' "/proc/$1/maps" 2>/dev/null | sort -u; }
no_player() { ! e2e_player_pid >/dev/null; }

e2e_poll 60 e2e_player_pid >/dev/null || e2e_fail "no melody player is started after the first frame"
first=$(e2e_player_pid)
e2e_log "the first player (pid $first) runs"
e2e_poll 120 no_player || e2e_fail "the melody player still runs with nothing set"
e2e_log "the first player is gone"
loaded=$(gstreamer_in "$E2E_PID")
[ -z "$loaded" ] || e2e_fail "the clock has GStreamer loaded with nothing set: $loaded"
e2e_alive "$E2E_PID" || e2e_fail "the clock ended"

e2e_record_start
alarm=$(e2e_fake_second 25)
e2e_alarms "$alarm" "" 12
alarm_at=$(e2e_offset "$(e2e_real_time "$alarm")")

# Ready: the melody open and its decoder loaded (the first player, gone,
# loaded none: only a melody does).
player_ready() {
    local player
    player=$(e2e_player_pid) || return 1
    ls -l "/proc/$player/fd" 2>/dev/null | grep -q 'melody\.wav$' \
        && grep -q 'libgstwavparse\.so' "/proc/$player/maps" 2>/dev/null
}
# The player is non-dumpable: only root may look inside it. Another user
# judges it by the alarm's onset alone.
player_hidden() {
    local player
    player=$(e2e_player_pid) && ! cat "/proc/$player/maps" >/dev/null 2>&1
}
until player_ready; do
    if player_hidden; then
        e2e_log "this user cannot look inside the player; its melody is judged by the onset alone"
        break
    fi
    e2e_before "$(e2e_real_time "$alarm")" || e2e_fail "the player has not made the melody ready before the alarm's second"
    sleep 0.05
done
if ! player_hidden; then
    ahead=$(e2e_calc "$alarm - $(e2e_fake_now)")
    e2e_log "the player has made the melody ready $ahead s before the alarm's second"
    echo "$ahead" >"$E2E_ARTIFACTS/ready-ahead-seconds"
fi
[ -z "$(gstreamer_in "$E2E_PID")" ] || e2e_fail "the clock itself has loaded GStreamer"

e2e_record_until "$(e2e_calc "$alarm_at + 3")" "$(e2e_calc "$alarm_at + 30")"
e2e_record_stop
e2e_expect_quiet_before "$alarm_at" "the alarm's second"
e2e_expect_onset "the alarm" "its second" "$alarm_at" "" 1
echo "$E2E_DELAY" >"$E2E_ARTIFACTS/alarm-delay-seconds"
e2e_check_melody "$E2E_ONSET"
rm -f "$E2E_RECORDING"
e2e_finish "$E2E_MAIN"
