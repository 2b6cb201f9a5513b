#!/usr/bin/env bash
# The system clock jumps an hour forward and, later, back. The main
# window's clock face follows at its next tick, and an alarm set for a few
# seconds after each jump rings at its second: the first alarm after the
# jump forward, the second (another melody) after the jump back.
# Usage: fault_clock_jump.sh PROGRAM
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/fault_common.sh"
e2e_init "$1"
e2e_require_sound

sox -q -n -r 44100 -c 2 -b 16 "$E2E_WORK/cwd/a.wav" synth 3 sine 440 vol -6dB
sox -q -n -r 44100 -c 2 -b 16 "$E2E_WORK/cwd/b.wav" synth 3 sine 660 vol -6dB
offset=$(($(date -d '2026-12-18 07:40:00' +%s) - $(date +%s)))
fault_clock_init "$E2E_WORK/clock" "$offset"

e2e_record_start
fault_start_program
main=$(e2e_wait_window "Тикалон") || e2e_fail "the main window does not appear"

# The hours of the clock face (Label1 at 480, 360 twips, its first two digits).
hours_shot() { e2e_shot "$main" "$E2E_WORK/face.png" && convert "$E2E_WORK/face.png" -crop 58x50+33+34 +repage "$1"; }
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
fault_set_alarms "$main" "$first" "$second" 0 1 || e2e_fail "cannot set the alarms"
e2e_log "alarms at $(date -d "@$first" +%T) and $(date -d "@$second" +%T) (fake)"
e2e_before "$((jump1 - 2))" || e2e_fail "setting the alarms took too long"
hours_shot "$E2E_ARTIFACTS/hours-before.png" || e2e_fail "no screenshot of the clock face"
e2e_shot "$main" "$E2E_ARTIFACTS/face-before.png"

# Forward.
e2e_poll $((settle + 5)) fault_reached "$jump1"
fault_clock_set $((offset + 3600))
jumped=$(e2e_now)
e2e_poll 2 face_is_not "$E2E_ARTIFACTS/hours-before.png" \
    || e2e_fail "the clock face does not follow the jump forward"
e2e_log "jump forward: the face changed within $(e2e_calc "$(e2e_now) - $jumped") s"
e2e_shot "$main" "$E2E_ARTIFACTS/face-forward.png"

# The first alarm's melody is stopped before the jump back.
e2e_poll 20 fault_reached "$((jump1 + 8))"
fault_stop_music "$main" || e2e_fail "\"Стоп музыка\" cannot be chosen"

# Back.
e2e_poll 20 fault_reached "$jump2"
fault_clock_set "$offset"
jumped=$(e2e_now)
e2e_poll 2 face_is "$E2E_ARTIFACTS/hours-before.png" \
    || e2e_fail "the clock face does not follow the jump back"
e2e_log "jump back: the face showed the old hour again within $(e2e_calc "$(e2e_now) - $jumped") s"
e2e_shot "$main" "$E2E_ARTIFACTS/face-back.png"

# Each alarm at its second, with its melody.
check_alarm() {
    local name=$1 real=$2 hz_wanted=$3 at onset delay hz
    at=$(e2e_offset "$real")
    e2e_poll 30 e2e_recorded_past "$(e2e_calc "$at + 3")" || e2e_fail "the recording stalls"
    onset=$(e2e_onset "$at" "$(e2e_calc "$at + 2")")
    [ -n "$onset" ] || e2e_fail "the $name alarm does not ring"
    delay=$(e2e_calc "$onset - $at")
    hz=$(fault_frequency "$(e2e_calc "$onset + 0.2")" "$(e2e_calc "$onset + 1.2")")
    e2e_log "the $name alarm rang $delay s after its second, at $hz Hz"
    e2e_true "$delay >= -0.05 && $delay <= 1" || e2e_fail "the $name alarm rang $delay s from its second"
    fault_near "$hz" "$hz_wanted" || e2e_fail "the $name alarm plays $hz Hz, not $hz_wanted Hz"
}
check_alarm first $((jump1 + 5)) 440
check_alarm second $((jump2 + 5)) 660
e2e_record_stop

e2e_close "$main"
e2e_wait_exit 5 || e2e_fail "the program still runs 5 s after its main window was closed"
[ "$E2E_STATUS" = 0 ] || e2e_fail "the program ended with status $E2E_STATUS"
