#!/usr/bin/env bash
# The sound server stops answering (held with SIGSTOP) 2 s before an alarm's
# second and stays held for 30 s: the clock face keeps changing and the
# "Файл" menu opens while it is held; once the server goes on (SIGCONT) the
# program does too, and the alarm, held by its output all the while, is
# heard within 1.5 s. The stall meter gives the window thread's longest
# stall over the hold. TIKALON_E2E_SOUND picks the server.
# Usage: fault_server_held.sh PROGRAM
source "$(dirname -- "$0")/lib.sh"
e2e_init "$1"

# A server of the test's own: the shared one must not be held.
e2e_pulse_start "$E2E_WORK/pulse"
e2e_tone "$E2E_WORK/cwd/melody.wav" 3 440
e2e_clock "$(e2e_seconds_until '2026-12-18 06:59:30')" movable

e2e_stall_env "$(e2e_libfaketime)"
e2e_launch "${E2E_STALL_ENV[@]}"
main=$E2E_MAIN
alarm=$(e2e_fake_second 15)
e2e_alarms "$alarm" "" 3
alarm_real=$(e2e_real_time "$alarm")

held=no
release() {
    [ "$held" = yes ] || return 0
    e2e_pulse_go_on
    held=no
    released=$(e2e_now)
    e2e_log "sound server $E2E_PULSE_PID goes on"
}
# A failure while held must not leave the server stopped for the clean-up;
# the stall it caused is then logged once the program has its thread back.
stall_after() { awk -v from="$held_from" '$1 == "stall" && $2 >= from - 1 && $3 > 1000 { found = 1 } END { exit !found }' "$E2E_STALL_LOG"; }
after_failure() {
    [ "$held" = yes ] || return 0
    release
    e2e_poll 60 stall_after && e2e_stall_report "$held_from" "$(e2e_now)" server-held
}
trap 'after_failure; e2e_cleanup' EXIT

e2e_poll 30 e2e_reached "$(e2e_calc "$alarm_real - 2")" || e2e_fail "the alarm's second does not come"
e2e_pulse_hold || e2e_fail "cannot hold the sound server"
held=yes
held_from=$(e2e_now)
e2e_log "sound server $E2E_PULSE_PID held, $(e2e_calc "$alarm_real - $held_from") s before the alarm's second"

# Label1 shows the clock.
face=$(e2e_region Form1.Label1)
shot() { e2e_shot "$main" "$E2E_ARTIFACTS/$1.png"; }
face_changed() {
    shot face-now || return 1
    local differ
    differ=$(compare -metric AE "$E2E_ARTIFACTS/face-before.png[$face]" "$E2E_ARTIFACTS/face-now.png[$face]" null: 2>&1)
    [ "${differ%% *}" -gt 0 ] 2>/dev/null
}
# The face changes every second: across the alarm's second and for 4 s
# after it, each change comes within 2.5 s of the one before.
e2e_poll 10 e2e_reached "$(e2e_calc "$alarm_real - 1")"
changes=0
until e2e_reached "$(e2e_calc "$alarm_real + 4")"; do
    shot face-before || e2e_fail "cannot take a picture of the main window"
    e2e_poll 2.5 face_changed || e2e_fail "the clock face stands still while the sound server is held"
    changes=$((changes + 1))
done
e2e_log "the clock face changed $changes times while the server was held"

# "Файл" opens its menu; Escape closes it.
opened_from=$(e2e_now)
e2e_press "$main" Form1.Button1 || e2e_fail "cannot click the toolbar"
menu=$(e2e_wait_popup 5) || e2e_fail "the \"Файл\" menu does not open while the sound server is held"
e2e_log "the \"Файл\" menu opens $(e2e_calc "$(e2e_now) - $opened_from") s after the click, while the server is held"
e2e_shot "$menu" "$E2E_ARTIFACTS/menu-held.png"
xdotool key Escape
e2e_poll 5 e2e_no_popup || e2e_fail "Escape leaves the \"Файл\" menu open while the sound server is held"
# Held for 30 s in all.
e2e_poll 40 e2e_reached "$(e2e_calc "$held_from + 30")"
held_until=$(e2e_now)
e2e_alive "$E2E_PID" || e2e_fail "the program ended while the sound server was held"
release
e2e_log "the server was held for $(e2e_calc "$held_until - $held_from") s"
e2e_stall_report "$held_from" "$held_until" server-held

# Afterwards the program goes on: the alarm's melody is heard within 1.5 s,
# its face still changes, its menu still opens, and it ends normally.
# When the server plays the program's stream; the recorder takes longer
# than that to start, so the recording only says what is heard.
e2e_pulse_heard_after "$released" 10 || e2e_fail "the alarm is not played within 10 s of the sound server going on"
e2e_log "the alarm is played $E2E_HEARD_DELAY s after the sound server went on"
echo "$E2E_HEARD_DELAY" >"$E2E_ARTIFACTS/held-delay-seconds"
e2e_true "$E2E_HEARD_DELAY <= 1.5" \
    || e2e_fail "the alarm came back $E2E_HEARD_DELAY s after the sound server went on, more than 1.5 s"
e2e_record_start
e2e_record_until 3 20
onset=$(e2e_onset 0 3)
[ -n "$onset" ] || e2e_fail "the alarm is not heard after the sound server goes on"
# A stream that only exists says nothing: the alarm sounds as soon as the
# recording begins.
e2e_true "$onset < 0.2" || e2e_fail "the alarm sounds only $onset s into the recording"
shot face-before
e2e_poll 5 face_changed || e2e_fail "the clock face stands still after the sound server goes on"
# Away first: a pointer moved with --sync to where it already is waits for a motion.
xdotool mousemove --sync 0 0
e2e_press "$main" Form1.Button1 || e2e_fail "cannot click the toolbar"
e2e_wait_popup 5 >/dev/null || e2e_fail "the \"Файл\" menu does not open after the sound server goes on"
xdotool key Escape
e2e_poll 5 e2e_no_popup || e2e_fail "Escape leaves the \"Файл\" menu open"
e2e_stall_report "$held_from" "$(e2e_now)" server-held-and-after
# The alarm repeats its 3 s melody: it sounds all through the recording.
e2e_record_until "$(e2e_calc "$onset + 2.5")" 15
E2E_ONSET=$onset
e2e_expect_hz "the alarm" "$(e2e_calc "$E2E_ONSET + 0.05")" "$(e2e_calc "$E2E_ONSET + 1")" 440
peak=$(e2e_peak "$E2E_ONSET" "$(e2e_calc "$E2E_ONSET + 1")")
e2e_true "$peak > 0.3" || e2e_fail "the alarm is too quiet after the sound server goes on (peak $peak, the file's is 0.5)"
e2e_stop_music "$main" || e2e_fail "cannot choose \"Стоп музыка\""
e2e_record_stop
e2e_log "what the program wrote:"
sed 's/^/    /' "$E2E_ARTIFACTS/program.log"
e2e_finish "$main" 10
