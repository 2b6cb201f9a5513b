#!/usr/bin/env bash
# A real alarm rings: the real program, its wall clock shifted with
# libfaketime, the first alarm set through the real windows (toolbar menu,
# "Время звонков", "Выбор мелодии") a few seconds ahead, and the sound
# recorded from the sound server: silence before the alarm's second, the
# melody within one second after it.
# Usage: alarm_rings.sh PROGRAM
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
e2e_require_sound

faketime_lib=$(compgen -G "/usr/lib/*/faketime/libfaketime.so.1" | head -n 1)
[ -n "$faketime_lib" ] || e2e_fail "libfaketime is not installed (package libfaketime)"

# The chooser's lists start at the program's current folder, which holds
# the one melody.
e2e_tone "$E2E_WORK/cwd/melody.wav" 3

# A fixed whole-second offset from the real clock: the fake time is always
# real time + offset, however long the program takes to start.
offset=$(($(date -d '2026-12-18 07:29:40' +%s) - $(date +%s)))
fake_now() { e2e_calc "$(e2e_now) + $offset"; }
faketime_spec=$offset
[ "$offset" -lt 0 ] || faketime_spec=+$offset

e2e_record_start
e2e_start_program LD_PRELOAD="$faketime_lib" FAKETIME="$faketime_spec" FAKETIME_DONT_FAKE_MONOTONIC=1
e2e_log "fake clock = real clock $faketime_spec s, now $(date -d "@$(fake_now)" '+%F %T.%3N')"
main=$(e2e_wait_window "Тикалон") || e2e_fail "the main window does not appear"

# "Настройка" (the second toolbar button) → "Время звонков" (its first entry).
e2e_click "$main" 246 10 || e2e_fail "cannot click the toolbar"
menu=$(e2e_wait_popup) || e2e_fail "the menu of \"Настройка\" does not open"
e2e_menu_choose "$menu" 0 2
dialog=$(e2e_wait_window "Время звонков") || e2e_fail "\"Время звонков\" does not open the alarm-times dialog"
e2e_poll 10 e2e_no_popup || e2e_fail "the menu stays open"
e2e_log "alarm-times dialog $dialog"

# Tick the first alarm (Check1 at 120, 210 twips); its hours field takes the focus.
e2e_click_changes "$dialog" 14 20 13x13+8+14 || e2e_fail "the first alarm's check box does not change when clicked"
e2e_activate "$dialog" || e2e_fail "the alarm-times dialog does not become active"

# Hours, minutes and seconds of a time a little ahead; each full field hands
# the focus to the next one.
alarm=$(($(printf '%.0f' "$(e2e_calc "$(fake_now) - 0.5")") + 17))
alarm_text=$(date -d "@$alarm" +%T)
e2e_log "alarm set for $alarm_text (fake), $(e2e_calc "$alarm - $(fake_now)") s ahead"
e2e_type "$(date -d "@$alarm" +%H)"
e2e_type "$(date -d "@$alarm" +%M)"
e2e_type "$(date -d "@$alarm" +%S)"
e2e_shot "$dialog" "$E2E_ARTIFACTS/dialog-filled.png"

# The melody button (Picture1 at 3600, 120 twips) opens "Выбор мелодии".
e2e_click "$dialog" 277 18
chooser=$(e2e_wait_window "Выбор мелодии") || e2e_fail "the melody button does not open the melody chooser"
e2e_wait_hidden "$dialog" || e2e_fail "the alarm-times dialog stays shown beside the chooser"
# The file list (File1 at 2880, 120 twips) holds the one melody in its first
# row; "Принять" (Command1 at 2880, 2010 twips) returns to the dialog.
e2e_pick_melody "$chooser" "$dialog" 230 17 100x14+196+11 248 150

# The dialog's "Принять" (Command2 at 120, 1440 twips) stores the alarm.
e2e_click "$dialog" 64 104
e2e_wait_hidden "$dialog" 10 || {
    e2e_find_window "Ошибка" >/dev/null && e2e_fail "the dialog says a field is empty"
    e2e_fail "\"Принять\" leaves the alarm-times dialog shown"
}
ahead=$(e2e_calc "$alarm - $(fake_now)")
e2e_log "alarm accepted, $ahead s before it is due"
e2e_true "$ahead > 1" || e2e_fail "setting the alarm took too long: it was accepted $ahead s before it was due"

# Wait for the recording to pass the alarm's second by a few seconds.
alarm_real=$(e2e_calc "$alarm - $offset")
alarm_at=$(e2e_offset "$alarm_real")
e2e_poll "$(e2e_calc "$alarm_at + 30")" e2e_recorded_past "$(e2e_calc "$alarm_at + 3")" \
    || e2e_fail "the recording stalls"
e2e_record_stop

before=$(e2e_peak 0 "$alarm_at")
e2e_log "loudest sample before the alarm's second: $before"
e2e_true "$before < 0.01" || e2e_fail "sound before the alarm's second (peak $before)"
onset=$(e2e_onset "$alarm_at")
[ -n "$onset" ] || e2e_fail "no sound after the alarm's second"
delay=$(e2e_calc "$onset - $alarm_at")
e2e_log "the alarm sounded $delay s after its second ($alarm_text)"
echo "$delay" >"$E2E_ARTIFACTS/alarm-delay-seconds"
e2e_true "$delay <= 1" || e2e_fail "the alarm sounded $delay s after its second, more than 1 s"
e2e_check_melody "$onset"
rm -f "$E2E_RECORDING"

e2e_close "$main"
e2e_wait_exit 5 || e2e_fail "the program still runs 5 s after its main window was closed"
[ "$E2E_STATUS" = 0 ] || e2e_fail "the program ended with status $E2E_STATUS"
