#!/usr/bin/env bash
# A periodic chime falls while an alarm rings: the chime is heard, and then
# the alarm's melody goes on repeating (heard again within 3 s after the
# chime's end) until "Стоп музыка", which silences both. The alarm's melody
# is 440 Hz, the chime's 660 Hz; which one sounds is read along the recording.
# The stall meter gives the window thread's longest stall over the ringing.
# Usage: fault_chime_over_alarm.sh PROGRAM
source "$(dirname -- "$0")/lib.sh"
e2e_init "$1"
e2e_require_sound
command -v python3 >/dev/null || e2e_fail "no python3 (scripts/install-deps.sh test)"
tools=$(dirname -- "$0")/tools
tones() { python3 "$tools/tones.py" "$@"; }

# The file list is sorted: row 0 is the alarm's melody, row 1 the chime's.
e2e_tone "$E2E_WORK/cwd/alarm.wav" 2 440
e2e_tone "$E2E_WORK/cwd/chime.wav" 1.5 660
e2e_clock "$(e2e_seconds_until '2026-12-18 06:59:30')" movable

e2e_stall_env "$(e2e_libfaketime)"
e2e_record_start
e2e_launch "${E2E_STALL_ENV[@]}"
main=$E2E_MAIN
# The alarm first, 35 s ahead; then the 1-minute chime, which falls about
# 60 s after its "принять", so some 20 s into the ringing.
alarm=$(e2e_fake_second 35)
e2e_alarms "$alarm" "" 1
e2e_set_chime "$main" 1 1 || e2e_fail "cannot set the chime"
accepted=$E2E_ACCEPTED
e2e_true "$(e2e_fake_now) < $alarm - 1" || e2e_fail "setting the alarm and the chime took too long"
alarm_real=$(e2e_real_time "$alarm")
e2e_log "alarm at $(date -d "@$alarm" +%T) (fake); chime accepted $(e2e_calc "$alarm_real - $accepted") s before it"

alarm_at=$(e2e_offset "$alarm_real")
accepted_at=$(e2e_offset "$accepted")
# The chime by 63 s after "принять", then room for its 1.5 s, the 3 s the
# alarm may take to come back, and 2 s more of the alarm.
end_at=$(e2e_calc "$accepted_at + 70")
e2e_record_until "$end_at" 120
e2e_alive "$E2E_PID" || e2e_fail "the program ended"

# Amplitudes of 440 Hz and 660 Hz in 50 ms windows.
tones "$E2E_RECORDING" "$(e2e_calc "$alarm_at - 0.5")" "$end_at" 0.05 440 660 >"$E2E_ARTIFACTS/tones.txt" \
    || e2e_fail "cannot read the recording"
first() { awk "$1 { print \$1; exit }" "$E2E_ARTIFACTS/tones.txt"; }
onset=$(first "\$1 >= $alarm_at - 0.05 && \$2 > 0.1")
[ -n "$onset" ] || e2e_fail "the alarm is not heard"
e2e_log "the alarm is heard $(e2e_calc "$onset - $alarm_at") s after its second"
e2e_true "$onset - $alarm_at <= 1.5" || e2e_fail "the alarm sounded $(e2e_calc "$onset - $alarm_at") s after its second"
chime=$(first "\$1 >= $accepted_at + 55 && \$3 > 0.1")
[ -n "$chime" ] || e2e_fail "the chime is not heard within 63 s of its \"принять\""
e2e_log "the chime is heard $(e2e_calc "$chime - $accepted_at") s after its \"принять\""
e2e_true "$chime - $accepted_at <= 63" || e2e_fail "the chime sounded $(e2e_calc "$chime - $accepted_at") s after \"принять\""
# Just before the chime the alarm still rang (it repeats).
ringing=$(first "\$1 >= $chime - 1.5 && \$1 < $chime - 0.2 && \$2 > 0.1")
[ -n "$ringing" ] || e2e_fail "the alarm was silent before the chime fell"
# The chime's end: its last window, within 4 s of its start (it is 1.5 s long).
chime_end=$(awk -v from="$chime" '$1 >= from && $1 < from + 4 && $3 > 0.1 { last = $1 } END { if (last != "") printf "%.3f\n", last + 0.05 }' "$E2E_ARTIFACTS/tones.txt")
e2e_log "the chime sounds for $(e2e_calc "$chime_end - $chime") s"
resumed=$(first "\$1 >= $chime_end - 0.05 && \$2 > 0.1")
[ -n "$resumed" ] || e2e_fail "the alarm's melody is not heard again after the chime (silence up to $(e2e_calc "$end_at - $chime_end") s after it)"
delay=$(e2e_calc "$resumed - $chime_end")
e2e_true "$delay < 0" && delay=0.000000
e2e_log "the alarm's melody is heard again $delay s after the chime's end"
echo "$delay" >"$E2E_ARTIFACTS/resume-delay-seconds"
e2e_true "$delay <= 3" || e2e_fail "the alarm's melody came back $delay s after the chime, more than 3 s"
# And it goes on repeating: heard over most of the 2 s after it came back.
heard=$(awk -v from="$resumed" '$1 >= from && $1 < from + 2 { n++; if ($2 > 0.1) h++ } END { printf "%d %d\n", h, n }' "$E2E_ARTIFACTS/tones.txt")
set -- $heard
e2e_log "after it came back, 440 Hz sounds in $1 of $2 windows of 50 ms"
e2e_true "$2 >= 30 && $1 >= $2 * 0.8" || e2e_fail "the alarm's melody does not go on after the chime ($1 of $2 windows)"

# "Стоп музыка" silences it.
e2e_stop_music "$main" || e2e_fail "\"Стоп музыка\" cannot be chosen"
stopped_at=$(e2e_offset "$(e2e_now)")
e2e_record_until "$(e2e_calc "$stopped_at + 3")" 20
e2e_record_stop
quiet=$(e2e_peak "$(e2e_calc "$stopped_at + 1")" "$(e2e_calc "$stopped_at + 3")")
e2e_log "loudest sample 1 to 3 s after \"Стоп музыка\": $quiet"
e2e_true "$quiet < 0.01" || e2e_fail "sound goes on after \"Стоп музыка\" (peak $quiet)"

e2e_stall_report "$alarm_real" "$(e2e_now)" ringing-and-chime
rm -f "$E2E_RECORDING"
e2e_finish "$main"
e2e_stall_report 0 "$(e2e_now)" whole-run
