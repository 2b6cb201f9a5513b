#!/usr/bin/env bash
# A melody that decodes to digital silence: the player plays it and says
# so, but nothing is heard. The alarm is judged by what reaches the sound
# server: within 2 s of its second the fallback tone (880 Hz beeps) sounds
# from a new player, and standard error says why; after "Стоп музыка" a
# later alarm with a good melody is heard at its second.
# Usage: fault_silent_melody.sh PROGRAM
source "$(dirname -- "$0")/lib.sh"
e2e_init "$1"
e2e_require_sound

silent=$E2E_WORK/cwd/1-silent.wav
sox -q -n -r 44100 -c 2 -b 16 "$silent" trim 0 10
e2e_unheard_alarm "the silent alarm" "$silent"
old_player=$E2E_UNHEARD_PLAYER
[ -z "$old_player" ] || e2e_poll 10 e2e_gone "$old_player" || e2e_fail "the player that played silence still runs"
e2e_finish "$E2E_MAIN"
