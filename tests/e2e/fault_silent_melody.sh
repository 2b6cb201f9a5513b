#!/usr/bin/env bash
# A melody that decodes to digital silence, made ready ahead of its alarm:
# the player finds nothing audible in it and makes the fallback tone ready
# in its place. The alarm is judged by what reaches the sound server: the
# tone (880 Hz beeps) sounds at once at its second, and standard error says
# why in one line; after "Стоп музыка" a later alarm with a good melody is
# heard at its second.
# Usage: fault_silent_melody.sh PROGRAM
source "$(dirname -- "$0")/lib.sh"
e2e_init "$1"
e2e_require_sound

silent=$E2E_WORK/cwd/1-silent.wav
sox -q -n -r 44100 -c 2 -b 16 "$silent" trim 0 10
# Made ready ahead, the melody is found silent before its second: the tone
# comes from the same player at once.
e2e_alarm_gives_tone "the silent alarm" 1 \
    "tikalon: cannot play \"$silent\" (nothing of it is audible); playing the fallback tone"
e2e_finish "$E2E_MAIN"
