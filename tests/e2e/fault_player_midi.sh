#!/usr/bin/env bash
# A damaged MIDI file (its track claims 0xFFFFFFFF bytes, as a cut download
# leaves it) rung as an alarm: GStreamer's MIDI parser spins on it for ever.
# The clock lives on and the alarm is heard (the fallback tone in the
# melody's place); after "Стоп музыка" the program and its player give the
# processor back.
# Usage: fault_player_midi.sh PROGRAM
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
e2e_require_sound

# Header, then a track whose length field is 0xFFFFFFFF over a few events.
printf 'MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60MTrk\xff\xff\xff\xff\x00\x90\x3c\x40\x60\x80\x3c\x40\x00\xff\x2f\x00' \
    >"$E2E_WORK/cwd/broken.mid"
e2e_clock "$(e2e_seconds_until '2026-12-18 06:59:30')"
e2e_record_start
e2e_launch
alarm=$(e2e_fake_second 15)
e2e_alarms "$alarm" "" 3
alarm_at=$(e2e_offset "$(e2e_real_time "$alarm")")
e2e_record_until "$(e2e_calc "$alarm_at + 12")" 40
e2e_alive "$E2E_PID" || e2e_fail "the clock ended with the damaged MIDI file"
e2e_expect_onset "the alarm" "its second" "$alarm_at" "" 10
e2e_calc "$E2E_DELAY" >"$E2E_ARTIFACTS/heard-after-seconds"

e2e_stop_music "$E2E_MAIN" || e2e_fail "cannot choose \"Стоп музыка\""
stopped=$(e2e_now)
e2e_poll 20 e2e_quiet_processor 5 || e2e_fail "the program still uses $E2E_CPU % of a processor after \"Стоп музыка\""
quiet=$(e2e_calc "$(e2e_now) - $stopped")
e2e_log "the program and its player use $E2E_CPU % of a processor $quiet s after \"Стоп музыка\""
echo "$quiet" >"$E2E_ARTIFACTS/quiet-after-seconds"
e2e_record_stop
e2e_alive "$E2E_PID" || e2e_fail "the clock ended after \"Стоп музыка\""
e2e_log "what the program wrote:"
sed 's/^/    /' "$E2E_ARTIFACTS/program.log"
e2e_finish "$E2E_MAIN" 10
