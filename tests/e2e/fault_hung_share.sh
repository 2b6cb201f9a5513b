#!/usr/bin/env bash
# An alarm's melody on a share that stops answering: the file lists and
# opens, but no read of it ever returns, as on a network mount whose server
# has gone. The player stuck in that read is killed and never waited for:
# within 2.5 s of the alarm's second the fallback tone (880 Hz beeps) sounds
# from a new player; after "Стоп музыка" a later alarm with a good melody
# is heard at its second, and the program ends at once when closed, the
# stuck player still in its read.
# Usage: fault_hung_share.sh PROGRAM
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
e2e_require_sound
[ -c /dev/fuse ] || e2e_skip "no /dev/fuse here"
/usr/bin/python3 -c 'import fusepy' 2>/dev/null || /usr/bin/python3 -c 'import fuse' 2>/dev/null \
    || e2e_skip "no fusepy (scripts/install-deps.sh test)"

share=$E2E_WORK/share
mkdir -p "$share"
e2e_tone "$E2E_WORK/source.wav" 3 440
/usr/bin/python3 "$(dirname "$0")/tools/hung_share.py" "$share" --hang read --file melody.wav="$E2E_WORK/source.wav" \
    --ready "$E2E_WORK/mounted" >>"$E2E_ARTIFACTS/share.log" 2>&1 &
E2E_BG_PIDS+=($!)
e2e_poll 20 test -s "$E2E_WORK/mounted" || e2e_fail "the stand-in share does not mount"
# Listed in this order: the first alarm takes row 0, the second row 1.
ln -s "$share/melody.wav" "$E2E_WORK/cwd/1-share.wav"
e2e_tone "$E2E_WORK/cwd/2-good.wav" 3 440
e2e_clock "$(e2e_seconds_until '2026-12-18 06:59:30')" movable

e2e_record_start
e2e_launch
main=$E2E_MAIN
alarm=$(e2e_fake_second 25)
later=$((alarm + 14))
e2e_alarms "$alarm" "$later" 12 0 1
stuck=$(e2e_player_pid || true)

alarm_at=$(e2e_offset "$(e2e_real_time "$alarm")")
later_at=$(e2e_offset "$(e2e_real_time "$later")")
e2e_record_until "$(e2e_calc "$alarm_at + 5")" 60
e2e_expect_quiet_before "$alarm_at" "the alarm's second"
e2e_expect_onset "the alarm on the share" "its second" "$alarm_at" "$(e2e_calc "$alarm_at + 5")" 2.5
e2e_expect_fallback "the alarm on the share" "$E2E_ONSET"
grep -q "1-share.wav\" was not heard within 2 s; the melody player is ended, and a new one sounds the fallback tone" \
    "$E2E_ARTIFACTS/program.log" || e2e_fail "standard error does not say that the melody was not heard"
e2e_stop_music "$main" || e2e_fail "\"Стоп музыка\" cannot be chosen"

e2e_expect_alarm "the later alarm" "$later_at" 440 60
e2e_alive "$E2E_PID" || e2e_fail "the program ended"
sed 's/^/    /' "$E2E_ARTIFACTS/program.log"
[ -z "$stuck" ] || e2e_log "the player killed in its read: state $(sed 's/.*) //' "/proc/$stuck/stat" 2>/dev/null | cut -c1)"
e2e_finish "$main"
