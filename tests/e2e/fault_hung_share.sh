#!/usr/bin/env bash
# An alarm's melody on a share that stops answering: the file lists and
# opens, but no read of it ever returns, as on a network mount whose server
# has gone. The player stuck in that read is killed and never waited for:
# within 2.5 s of the alarm's second the fallback tone (880 Hz beeps) sounds
# from a new player; after "Стоп музыка" a later alarm with a good melody
# is heard at its second, and the program ends at once when closed, the
# stuck player still in its read.
# Usage: fault_hung_share.sh PROGRAM
source "$(dirname -- "$0")/lib.sh"
e2e_init "$1"
e2e_require_sound
[ -c /dev/fuse ] || e2e_skip "no /dev/fuse here"
/usr/bin/python3 -c 'import fusepy' 2>/dev/null || /usr/bin/python3 -c 'import fuse' 2>/dev/null \
    || e2e_skip "no fusepy (scripts/install-deps.sh test)"

share=$E2E_WORK/share
mkdir -p "$share"
e2e_tone "$E2E_WORK/source.wav" 3 440
/usr/bin/python3 "$(dirname -- "$0")/tools/hung_share.py" "$share" --hang read --file melody.wav="$E2E_WORK/source.wav" \
    --ready "$E2E_WORK/mounted" >>"$E2E_ARTIFACTS/share.log" 2>&1 &
E2E_BG_PIDS+=($!)
e2e_poll 20 test -s "$E2E_WORK/mounted" || e2e_fail "the stand-in share does not mount"
ln -s "$share/melody.wav" "$E2E_WORK/cwd/1-share.wav"
e2e_unheard_alarm "the alarm on the share" "$E2E_WORK/cwd/1-share.wav"
stuck=$E2E_UNHEARD_PLAYER
[ -z "$stuck" ] || e2e_log "the player killed in its read: state $(sed 's/.*) //' "/proc/$stuck/stat" 2>/dev/null | cut -c1)"
e2e_finish "$E2E_MAIN"
