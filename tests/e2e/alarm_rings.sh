#!/usr/bin/env bash
# A real alarm rings: the real program, its wall clock shifted with
# libfaketime, the first alarm set through the real windows (toolbar menu,
# "Время звонков", "Выбор мелодии") a few seconds ahead, and the sound
# recorded from the sound server: silence before the alarm's second, the
# melody within one second after it.
# Usage: alarm_rings.sh PROGRAM
source "$(dirname -- "$0")/lib.sh"
e2e_init "$1"
e2e_require_sound

# The chooser's lists start at the program's current folder, which holds
# the one melody.
e2e_tone "$E2E_WORK/cwd/melody.wav" 3

# A fixed whole-second offset from the real clock: the fake time is always
# real time + offset, however long the program takes to start.
e2e_clock "$(e2e_seconds_until '2026-12-18 07:29:40')"
e2e_record_start
e2e_log "fake clock = real clock ${E2E_CLOCK_OFFSET} s, now $(date -d "@$(e2e_fake_now)" '+%F %T.%3N')"
e2e_launch
main=$E2E_MAIN

# The first alarm, a little ahead, with the one melody.
alarm=$(e2e_fake_second 17)
alarm_text=$(date -d "@$alarm" +%T)
e2e_alarms "$alarm" "" 1

# Wait for the recording to pass the alarm's second by a few seconds.
alarm_at=$(e2e_offset "$(e2e_real_time "$alarm")")
e2e_record_until "$(e2e_calc "$alarm_at + 3")" "$(e2e_calc "$alarm_at + 30")"
e2e_record_stop

e2e_expect_quiet_before "$alarm_at" "the alarm's second"
e2e_expect_onset "the alarm" "its second ($alarm_text)" "$alarm_at" "" 1
echo "$E2E_DELAY" >"$E2E_ARTIFACTS/alarm-delay-seconds"
e2e_check_melody "$E2E_ONSET"
rm -f "$E2E_RECORDING"
e2e_finish "$main"
