#!/usr/bin/env bash
# A real periodic chime: the real program, a chime every minute set through
# the real windows ("Периодические звонки", its melody chosen in "Выбор
# мелодии"), and the sound recorded from the sound server: nothing for the
# first minute after "принять", the melody 60 to 62 s after it.
# Usage: periodic_chime.sh PROGRAM
source "$(dirname -- "$0")/lib.sh"
e2e_init "$1"
e2e_require_sound

e2e_tone "$E2E_WORK/cwd/melody.wav" 3

e2e_record_start
e2e_launch
main=$E2E_MAIN
e2e_set_chime "$main" 1 0 || e2e_fail "cannot set the chime"
accepted=$E2E_ACCEPTED
e2e_log "chime accepted"

accepted_at=$(e2e_offset "$accepted")
e2e_record_until "$(e2e_calc "$accepted_at + 64")" 120
e2e_record_stop

quiet=$(e2e_peak 0 "$(e2e_calc "$accepted_at + 59")")
e2e_log "loudest sample in the first 59 s after \"принять\": $quiet"
e2e_true "$quiet < 0.01" || e2e_fail "sound within 59 s of \"принять\" (peak $quiet)"
e2e_expect_onset "the chime" "\"принять\"" "$accepted_at" "" 62 59.9
echo "$E2E_DELAY" >"$E2E_ARTIFACTS/chime-after-seconds"
e2e_check_melody "$E2E_ONSET"
rm -f "$E2E_RECORDING"
e2e_finish "$main"
