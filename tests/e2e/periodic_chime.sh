#!/usr/bin/env bash
# A real periodic chime: the real program, a chime every minute set through
# the real windows ("Периодические звонки", its melody chosen in "Выбор
# мелодии"), and the sound recorded from the sound server: nothing for the
# first minute after "принять", the melody 60 to 62 s after it.
# Usage: periodic_chime.sh PROGRAM
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
e2e_require_sound

e2e_tone "$E2E_WORK/cwd/melody.wav" 3

e2e_record_start
e2e_start_program
main=$(e2e_wait_window "Тикалон") || e2e_fail "the main window does not appear"

# "Настройка" → "Периодические звонки" (its second entry).
e2e_click "$main" 246 10 || e2e_fail "cannot click the toolbar"
menu=$(e2e_wait_popup) || e2e_fail "the menu of \"Настройка\" does not open"
e2e_menu_choose "$menu" 1 2
chime=$(e2e_wait_window "Переодические звонки") \
    || e2e_fail "\"Периодические звонки\" does not open the periodic chime window"
e2e_poll 10 e2e_no_popup || e2e_fail "the menu stays open"
e2e_log "periodic chime window $chime"

# The switch (Check1 at 240, 255 twips); the interval box takes the focus.
e2e_click_changes "$chime" 22 23 13x13+16+17 || e2e_fail "the chime switch does not change when clicked"
e2e_activate "$chime" || e2e_fail "the periodic chime window does not become active"
# One minute ("Минуты" is selected from the start).
e2e_type 1
e2e_shot "$chime" "$E2E_ARTIFACTS/chime-filled.png"

# "мелодия" (Command2 at 1920, 840 twips) opens the chime's melody chooser.
e2e_click "$chime" 176 64
chooser=$(e2e_wait_window "Выбор мелодии") || e2e_fail "\"мелодия\" does not open the melody chooser"
e2e_wait_hidden "$chime" || e2e_fail "the periodic chime window stays shown beside the chooser"
# The file list (File1 at 2760, 120 twips) holds the one melody in its first
# row; "Принять" (Command1 at 2760, 2010 twips) returns to the chime window.
e2e_pick_melody "$chooser" "$chime" 222 17 100x14+188+11 240 150

# "принять" (Command1 at 120, 840 twips) starts the chime.
e2e_click "$chime" 56 64
accepted=$E2E_CLICK_TIME
e2e_wait_hidden "$chime" 10 || e2e_fail "\"принять\" leaves the periodic chime window shown"
e2e_log "chime accepted"

accepted_at=$(e2e_offset "$accepted")
e2e_poll 120 e2e_recorded_past "$(e2e_calc "$accepted_at + 64")" || e2e_fail "the recording stalls"
e2e_record_stop

quiet=$(e2e_peak 0 "$(e2e_calc "$accepted_at + 59")")
e2e_log "loudest sample in the first 59 s after \"принять\": $quiet"
e2e_true "$quiet < 0.01" || e2e_fail "sound within 59 s of \"принять\" (peak $quiet)"
onset=$(e2e_onset 0)
[ -n "$onset" ] || e2e_fail "no chime within 64 s of \"принять\""
after=$(e2e_calc "$onset - $accepted_at")
e2e_log "the chime sounded $after s after \"принять\""
echo "$after" >"$E2E_ARTIFACTS/chime-after-seconds"
e2e_true "$after >= 59.9 && $after <= 62" || e2e_fail "the chime sounded $after s after \"принять\", not 60 to 62 s"
e2e_check_melody "$onset"
rm -f "$E2E_RECORDING"

e2e_close "$main"
e2e_wait_exit 5 || e2e_fail "the program still runs 5 s after its main window was closed"
[ "$E2E_STATUS" = 0 ] || e2e_fail "the program ended with status $E2E_STATUS"
