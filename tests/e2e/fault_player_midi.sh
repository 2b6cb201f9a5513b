#!/usr/bin/env bash
# Damaged MIDI files (a track that claims 0xFFFFFFFF bytes, as a cut
# download leaves it) rung as an alarm: on the longer one GStreamer's MIDI
# parser crashes its process. The clock lives on, starts its player again,
# and the alarm is heard: the fallback tone once the file has crashed the
# player twice. After "Стоп музыка" the program and its player give the
# processor back.
# Usage: fault_player_midi.sh PROGRAM
source "$(dirname -- "$0")/lib.sh"
e2e_init "$1"
e2e_require_sound

# A header, then a track whose length field is 0xFFFFFFFF over 2000 notes.
python3 - "$E2E_WORK/cwd/broken.mid" <<'PY'
import sys
notes = bytes([0x00, 0x90, 0x3c, 0x40, 0x10, 0x80, 0x3c, 0x40]) * 2000 + bytes([0x00, 0xff, 0x2f, 0x00])
header = b"MThd" + bytes([0, 0, 0, 6, 0, 0, 0, 1, 0, 0x60]) + b"MTrk" + bytes([0xff] * 4)
open(sys.argv[1], "wb").write(header + notes)
PY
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
# The player says when the tone takes the file's place; a beep of it
# follows within a second.
toned() { grep -q "playing the fallback tone" "$E2E_ARTIFACTS/program.log"; }
e2e_poll 20 toned || e2e_fail "the fallback tone does not take the damaged file's place"
seen=$(e2e_offset "$(e2e_now)")
e2e_record_until "$(e2e_calc "$seen + 2")" 20
beep=$(e2e_return_after "$(e2e_calc "$seen - 0.3")")
[ -n "$beep" ] || e2e_fail "no beep of the fallback tone is heard"
e2e_expect_fallback "the alarm" "$beep"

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
