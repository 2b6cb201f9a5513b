#!/usr/bin/env bash
# An alarm's melody on a share whose network goes in the middle of the
# alarm: its reads answer for the file's first seconds of sound, then never.
# The alarm is heard at its second, then stops with the share; within the
# bound for a melody that stops moving (plus 0.5 s) of that silence the
# fallback tone (880 Hz beeps) sounds from a new player. After "Стоп
# музыка" a later alarm with a good melody is heard at its second, and the
# program ends at once when closed, the stuck player still in its read.
# Usage: fault_share_stalls.sh PROGRAM
source "$(dirname -- "$0")/lib.sh"
e2e_init "$1"
e2e_require_sound
[ -c /dev/fuse ] || e2e_skip "no /dev/fuse here"
/usr/bin/python3 -c 'import fusepy' 2>/dev/null || /usr/bin/python3 -c 'import fuse' 2>/dev/null \
    || e2e_skip "no fusepy (scripts/install-deps.sh test)"
# The supervisor's bound for a melody heard before that stops moving.
stalled_bound=4

share=$E2E_WORK/share
mkdir -p "$share"
e2e_tone "$E2E_WORK/source.wav" 30 440
# 1 MiB in all (with what the player reads to know the file): about 4 s of
# 44.1 kHz 16-bit stereo sound, then the reads hang.
/usr/bin/python3 "$(dirname -- "$0")/tools/hung_share.py" "$share" --hang read --after 1048576 \
    --file melody.wav="$E2E_WORK/source.wav" --ready "$E2E_WORK/mounted" >>"$E2E_ARTIFACTS/share.log" 2>&1 &
E2E_BG_PIDS+=($!)
e2e_poll 20 test -s "$E2E_WORK/mounted" || e2e_fail "the stand-in share does not mount"
ln -s "$share/melody.wav" "$E2E_WORK/cwd/1-share.wav"
e2e_tone "$E2E_WORK/cwd/2-good.wav" 3

e2e_clock "$(e2e_seconds_until '2026-12-18 06:59:30')" movable
e2e_record_start
e2e_launch
alarm=$(e2e_fake_second 25)
later=$((alarm + 20))
e2e_alarms "$alarm" "$later" 12 0 1
alarm_at=$(e2e_offset "$(e2e_real_time "$alarm")")
later_at=$(e2e_offset "$(e2e_real_time "$later")")
# The player that has the melody made ready before its second.
stuck=$(e2e_player_pid || true)
e2e_record_until "$(e2e_calc "$alarm_at + 14")" 60
e2e_expect_quiet_before "$alarm_at" "the alarm's second"
e2e_expect_onset "the alarm on the share" "its second" "$alarm_at" "$(e2e_calc "$alarm_at + 3")" 1
e2e_expect_tone "the alarm on the share" "$E2E_ONSET" 440
# Where the melody falls silent (10 ms under 1 %) with the share.
stall=$(e2e_sox_in -t dat - trim "$(e2e_calc "$E2E_ONSET + 0.5")" remix 1 2>/dev/null \
    | awk -v from="$(e2e_calc "$E2E_ONSET + 0.5")" -v rate="$E2E_RATE" '
        /^;/ { next }
        {
            n++; a = $2 < 0 ? -$2 : $2
            if (a > peak) peak = a
            if (n % (rate / 100) == 0) {
                if (peak < 0.01) { printf "%.3f\n", from + (n - rate / 100) / rate; exit }
                peak = 0
            }
        }')
[ -n "$stall" ] || e2e_fail "the melody on the share never falls silent"
e2e_log "the melody fell silent $(e2e_calc "$stall - $alarm_at") s after the alarm's second"
back=$(e2e_return_after "$(e2e_calc "$E2E_ONSET + 0.5")")
[ -n "$back" ] || e2e_fail "nothing sounds after the melody fell silent"
e2e_log "the next sound came $(e2e_calc "$back - $stall") s after the melody fell silent"
e2e_true "$back - $stall <= $stalled_bound + 0.5" \
    || e2e_fail "the tone came more than $stalled_bound + 0.5 s after the melody fell silent"
E2E_ONSET=$back
e2e_expect_fallback "the tone after the share stopped" "$E2E_ONSET"
e2e_stop_music "$E2E_MAIN" || e2e_fail "\"Стоп музыка\" cannot be chosen"
e2e_expect_alarm "the later alarm" "$later_at" "$E2E_TONE_HZ" 60
e2e_alive "$E2E_PID" || e2e_fail "the program ended"
[ -z "$stuck" ] || e2e_log "the player that had the share: state $(sed 's/.*) //' "/proc/$stuck/stat" 2>/dev/null | cut -c1)"
sed 's/^/    /' "$E2E_ARTIFACTS/program.log"
e2e_finish "$E2E_MAIN"
