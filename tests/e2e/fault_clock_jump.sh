#!/usr/bin/env bash
# The system clock jumps an hour forward and, later, back. The main
# window's clock face follows at its next tick, and an alarm set for a few
# seconds after each jump rings at its second: the first alarm after the
# jump forward, the second (another melody) after the jump back.
# Usage: fault_clock_jump.sh PROGRAM
source "$(dirname -- "$0")/lib.sh"
e2e_init "$1"
e2e_require_sound

e2e_tone "$E2E_WORK/cwd/a.wav" 3 440
e2e_tone "$E2E_WORK/cwd/b.wav" 3 660
offset=$(e2e_seconds_until '2026-12-18 07:40:00')
e2e_clock "$offset" movable

e2e_record_start
e2e_launch
main=$E2E_MAIN

# The hours of the clock face: the first two digits of Label1, whose
# top-left corner is at 32, 24.
read -r label_x label_y _ < <(e2e_rect Form1.Label1)
hours="58x50+$((label_x + 1))+$((label_y + 10))"
hours_shot() { e2e_shot "$main" "$E2E_WORK/face.png" && convert "$E2E_WORK/face.png" -crop "$hours" +repage "$1"; }
same_face() {
    local differ
    differ=$(compare -metric AE "$1" "$2" null: 2>&1)
    [ "${differ%% *}" = 0 ]
}
face_is() { hours_shot "$E2E_WORK/now.png" && same_face "$E2E_WORK/now.png" "$1"; }
face_is_not() { hours_shot "$E2E_WORK/now.png" && ! same_face "$E2E_WORK/now.png" "$1"; }

# Jumps come 12 s apart; each alarm is due 5 s after its jump.
settle=25
jump1=$(printf '%.0f' "$(e2e_calc "$(e2e_now) + $settle")")
jump2=$((jump1 + 12))
first=$((jump1 + 5 + offset + 3600))
second=$((jump2 + 5 + offset))
e2e_set_alarms "$main" "$first" "$second" 0 1 || e2e_fail "cannot set the alarms"
e2e_log "alarms at $(date -d "@$first" +%T) and $(date -d "@$second" +%T) (fake)"
e2e_before "$((jump1 - 2))" || e2e_fail "setting the alarms took too long"
hours_shot "$E2E_ARTIFACTS/hours-before.png" || e2e_fail "no screenshot of the clock face"
e2e_shot "$main" "$E2E_ARTIFACTS/face-before.png"

# Forward.
e2e_poll $((settle + 5)) e2e_reached "$jump1"
e2e_clock_set $((offset + 3600))
jumped=$(e2e_now)
e2e_poll 2 face_is_not "$E2E_ARTIFACTS/hours-before.png" \
    || e2e_fail "the clock face does not follow the jump forward"
e2e_log "jump forward: the face changed within $(e2e_calc "$(e2e_now) - $jumped") s"
e2e_shot "$main" "$E2E_ARTIFACTS/face-forward.png"

# The first alarm's melody is stopped before the jump back.
e2e_poll 20 e2e_reached "$((jump1 + 8))"
e2e_stop_music "$main" || e2e_fail "\"Стоп музыка\" cannot be chosen"

# Back.
e2e_poll 20 e2e_reached "$jump2"
e2e_clock_set "$offset"
jumped=$(e2e_now)
e2e_poll 2 face_is "$E2E_ARTIFACTS/hours-before.png" \
    || e2e_fail "the clock face does not follow the jump back"
e2e_log "jump back: the face showed the old hour again within $(e2e_calc "$(e2e_now) - $jumped") s"
e2e_shot "$main" "$E2E_ARTIFACTS/face-back.png"

# Each alarm at its second, with its melody.
check_alarm() {
    local at
    at=$(e2e_offset "$2")
    e2e_record_until "$(e2e_calc "$at + 3")" 30
    e2e_expect_onset "the $1 alarm" "its second" "$at" "$(e2e_calc "$at + 2")" 1 -0.05
    e2e_expect_tone "the $1 alarm" "$E2E_ONSET" "$3"
}
check_alarm first $((jump1 + 5)) 440
check_alarm second $((jump2 + 5)) 660
e2e_record_stop
e2e_finish "$main"
