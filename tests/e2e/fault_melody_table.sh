#!/usr/bin/env bash
# Every way to no sound ends in the fallback tone: each melody file of the
# reliability table (docs/RELIABILITY.md) is rung as a real alarm, and the
# alarm must be heard within 1.5 s of its second, with its melody or with
# the fallback tone (880 Hz beeps), and still be heard 2.5 to 4.5 s after
# it (it repeats). One run of the program: the first alarm rings at
# 07:00:00 with "melody.wav", the second at 07:00:10 with "melody.mp3"; for
# each row the file is replaced and the clock set back 3 s before the
# alarm's second. Network-shaped files point at a listener of the test's
# own, which must see nothing. Prints one line a row (what was heard, the
# delay, the window thread's longest stall) and fails at the end if any
# row ended in silence, came late, or played the wrong sound.
# TIKALON_E2E_TABLE_PART=K/N rings only the rows K, K+N, K+2N... (K from 1),
# so that N runs side by side ring the whole table.
# Usage: fault_melody_table.sh PROGRAM
source "$(dirname -- "$0")/lib.sh"
e2e_init "$1"
e2e_require_sound
command -v python3 >/dev/null || e2e_fail "no python3 (scripts/install-deps.sh test)"
tools=$(dirname -- "$0")/tools
tones() { python3 "$tools/tones.py" "$@"; }

e2e_listener
connections=$E2E_CONNECTIONS
port=$E2E_PORT
url=http://127.0.0.1:$port

# --- the files ---------------------------------------------------------------
fx=$E2E_WORK/fixtures
mkdir -p "$fx"
# A 1 s, 440 Hz mono WAV with the plain 44-byte header.
sox -q -n -r 44100 -c 1 -b 16 -e signed "$fx/good.wav" synth 1 sine 440 vol -6dB
[ "$(od -An -c -j 36 -N 4 "$fx/good.wav" | tr -d ' ')" = data ] || e2e_fail "sox wrote another WAV header"
# patched NAME OFFSET HEX: good.wav with bytes replaced at an offset.
patched() {
    cp "$fx/good.wav" "$fx/$1"
    printf "$(echo "$3" | sed 's/../\\x&/g')" | dd of="$fx/$1" bs=1 seek="$2" conv=notrunc status=none
}
patched no-riff.wav 0 4a554e4b
patched unknown-codec.wav 20 3412
patched no-channels.wav 22 0000
patched no-rate.wav 24 00000000
patched rate-2ghz.wav 24 00943577
patched data-past-end.wav 40 20bf0d00
head -c 30 "$fx/good.wav" >"$fx/cut-in-header.wav"
sox -q -n -r 44100 -c 1 -b 16 -e signed "$fx/one-sample.wav" synth 1s sine 440
head -c 4096 /dev/zero >"$fx/zeros.wav"
ffmpeg -v error -y -i "$fx/good.wav" -c:a libmp3lame -b:a 128k -id3v2_version 0 -write_xing 0 "$fx/good.mp3" \
    || e2e_fail "ffmpeg cannot encode the MP3 fixture"
size=$(stat -c %s "$fx/good.mp3")
head -c 3 "$fx/good.mp3" >"$fx/cut-in-first-frame.mp3"
head -c $((size / 3)) "$fx/good.mp3" >"$fx/cut-after-a-third.mp3"
printf 'Подъём! These are words, not notes.\n' >"$fx/text.mp3"
printf '#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXTINF:10.0,\n%s/seg0.ts\n#EXT-X-ENDLIST\n' "$url" >"$fx/hls.mp3"
cat >"$fx/dash.mp3" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" type="static" mediaPresentationDuration="PT10S" minBufferTime="PT1S" profiles="urn:mpeg:dash:profile:isoff-on-demand:2011">
  <Period><AdaptationSet mimeType="audio/mp4" segmentAlignment="true">
    <Representation id="a" bandwidth="64000" codecs="mp4a.40.2" audioSamplingRate="44100">
      <BaseURL>$url/a.mp4</BaseURL><SegmentBase indexRange="0-99"><Initialization range="0-99"/></SegmentBase>
    </Representation>
  </AdaptationSet></Period>
</MPD>
EOF
printf '#EXTM3U\n#EXTINF:10,Alarm\n%s/a.mp3\n' "$url" >"$fx/m3u.mp3"
printf '[playlist]\nFile1=%s/a.mp3\nTitle1=Alarm\nLength1=-1\nNumberOfEntries=1\nVersion=2\n' "$url" >"$fx/pls.mp3"
printf '<asx version="3.0"><title>Alarm</title><entry><ref href="%s/a.wma"/></entry></asx>\n' "$url" >"$fx/asx.mp3"
printf 'v=0\no=- 0 0 IN IP4 127.0.0.1\ns=Alarm\nc=IN IP4 127.0.0.1\nt=0 0\nm=audio %s RTP/AVP 0\na=rtpmap:0 PCMU/8000\n' "$port" >"$fx/sdp.mp3"

# The rows: the table's text, the alarm (wav: the first, mp3: the second),
# how the file is made, and what must be heard (melody: 440 Hz, fallback:
# 880 Hz, either: one of them).
rows=(
    "a good WAV (the control)|wav|good.wav|melody"
    "missing|wav|-missing|fallback"
    "a folder|wav|-folder|fallback"
    "empty WAV|wav|-empty|fallback"
    "zeros named .wav|wav|zeros.wav|fallback"
    "WAV without RIFF|wav|no-riff.wav|fallback"
    "WAV of an unknown codec|wav|unknown-codec.wav|fallback"
    "WAV of no channels|wav|no-channels.wav|fallback"
    "WAV of rate 0|wav|no-rate.wav|fallback"
    "WAV cut inside its header|wav|cut-in-header.wav|fallback"
    "WAV promising more than it holds|wav|data-past-end.wav|melody"
    "named pipe with no writer|wav|-pipe|fallback"
    "WAV of one sample|wav|one-sample.wav|fallback"
    "WAV whose header claims a 2 GHz rate|wav|rate-2ghz.wav|fallback"
    "WAV truncated while it rings|wav|-truncated|either"
    "empty MP3|mp3|-empty|fallback"
    "text named .mp3|mp3|text.mp3|fallback"
    "MP3 cut inside its first frame|mp3|cut-in-first-frame.mp3|fallback"
    "MP3 cut after a third|mp3|cut-after-a-third.mp3|melody"
    "HLS playlist named .mp3|mp3|hls.mp3|fallback"
    "DASH manifest named .mp3|mp3|dash.mp3|fallback"
    "M3U list named .mp3|mp3|m3u.mp3|fallback"
    "PLS list named .mp3|mp3|pls.mp3|fallback"
    "ASX metafile named .mp3|mp3|asx.mp3|fallback"
    "SDP file named .mp3|mp3|sdp.mp3|fallback"
)

part=${TIKALON_E2E_TABLE_PART:-1/1}
[[ $part =~ ^([0-9]+)/([0-9]+)$ ]] && [ "${BASH_REMATCH[1]}" -ge 1 ] && [ "${BASH_REMATCH[1]}" -le "${BASH_REMATCH[2]}" ] \
    || e2e_fail "TIKALON_E2E_TABLE_PART=$part is not K/N"
mine=()
for ((i = BASH_REMATCH[1] - 1; i < ${#rows[@]}; i += BASH_REMATCH[2])); do
    mine+=("${rows[i]}")
done
rows=("${mine[@]}")
e2e_log "rows of part $part: ${#rows[@]}"

cwd=$E2E_WORK/cwd
# put EXT SOURCE: makes melody.EXT what the row needs.
put() {
    local target=$cwd/melody.$1
    rm -rf "$target"
    case "$2" in
        -missing) ;;
        -folder) mkdir "$target" ;;
        -empty) : >"$target" ;;
        -pipe) mkfifo "$target" ;;
        -truncated) cp "$fx/good.wav" "$target" ;;
        *) cp "$fx/$2" "$target" ;;
    esac
}

# --- the alarms --------------------------------------------------------------
first=$(date -d '2026-12-18 07:00:00' +%s)
second=$((first + 10))
put wav good.wav
put mp3 good.mp3
e2e_clock $((first - 60 - $(date +%s))) movable
e2e_stall_env "$(e2e_libfaketime)"
e2e_record_start
e2e_launch "${E2E_STALL_ENV[@]}"
main=$E2E_MAIN
# The file list is sorted: melody.mp3 is row 0, melody.wav row 1.
e2e_alarms "$first" "$second" 5 1 0

results=$E2E_ARTIFACTS/melody-table.txt
printf '%-40s %-9s %-8s %-8s %s\n' row heard delay_s stall_ms verdict >"$results"
failed=0
for row in "${rows[@]}"; do
    IFS='|' read -r name ext source want <<<"$row"
    due=$first
    [ "$ext" = mp3 ] && due=$second
    put "$ext" "$source"
    connected=$(wc -l <"$connections")
    # The clock 3 s before the alarm's second, from now on.
    e2e_clock_set $((due - 3 - $(date +%s)))
    due_real=$(e2e_real_time "$due")
    due_at=$(e2e_offset "$due_real")
    if [ "$source" = -truncated ]; then
        # Cut to its header half a second into the first play.
        e2e_poll 10 e2e_reached "$(e2e_calc "$due_real + 1.2")"
        truncate -s 44 "$cwd/melody.wav"
    fi
    e2e_record_until "$(e2e_calc "$due_at + 4.6")" 20
    e2e_alive "$E2E_PID" || e2e_fail "the program ended at the row \"$name\""
    e2e_stop_music "$main" || e2e_fail "\"Стоп музыка\" cannot be chosen after the row \"$name\""
    stopped=$(e2e_now)
    # The next row begins in silence: what still sounds would be taken for its alarm.
    e2e_poll 10 e2e_recording_quiet \
        || e2e_fail "the row \"$name\" still sounds 10 s after \"Стоп музыка\""
    e2e_log "quiet $(e2e_calc "$(e2e_now) - $stopped") s after \"Стоп музыка\""

    tones "$E2E_RECORDING" "$(e2e_calc "$due_at - 0.5")" "$(e2e_calc "$due_at + 4.55")" 0.05 440 880 \
        >"$E2E_ARTIFACTS/tones-$source.txt"
    # The first window of sound, what sounds, and whether it still sounds later.
    read -r onset melody fallback later < <(awk -v due="$due_at" '
        $1 >= due - 0.1 && ($2 > 0.1 || $3 > 0.1) && onset == "" { onset = $1 }
        $1 >= due - 0.1 && $2 > 0.1 { m = 1 }
        $1 >= due - 0.1 && $3 > 0.1 { f = 1 }
        $1 >= due + 2.5 && ($2 > 0.1 || $3 > 0.1) { later = 1 }
        END { printf "%s %d %d %d\n", onset == "" ? "-" : onset, m, f, later }' "$E2E_ARTIFACTS/tones-$source.txt")
    heard=silence
    [ "$melody" = 1 ] && heard=melody
    [ "$fallback" = 1 ] && heard=fallback
    [ "$melody$fallback" = 11 ] && heard=both
    delay=-
    [ "$onset" = - ] || delay=$(e2e_calc "$onset - $due_at")
    read -r stall _ < <(e2e_stall_max "$(e2e_calc "$due_real - 1")" "$stopped")
    [ "$stall" = 0 ] && stall="<$E2E_STALL_MIN_MS"
    verdict=pass
    if [ "$(wc -l <"$connections")" != "$connected" ]; then
        verdict="FAIL: connected to the listener"
    elif [ "$onset" = - ]; then
        verdict="FAIL: silent"
    elif e2e_true "$delay > 1.5"; then
        verdict="FAIL: heard $delay s after its second"
    elif [ "$later" != 1 ]; then
        verdict="FAIL: silent 2.5 s after its second"
    elif [ "$want" = melody ] && [ "$melody" != 1 ]; then
        verdict="FAIL: not its melody"
    elif [ "$want" = fallback ] && [ "$heard" != fallback ]; then
        verdict="FAIL: not the fallback tone"
    fi
    [ "$verdict" = pass ] || failed=$((failed + 1))
    printf '%-40s %-9s %-8s %-8s %s\n' "$name" "$heard" "${delay:0:5}" "$stall" "$verdict" | tee -a "$results"
done
e2e_record_stop
rm -f "$E2E_RECORDING"

e2e_log "the table:"
sed 's/^/    /' "$results"
if [ -s "$connections" ]; then
    sed 's/^/    /' "$connections"
    e2e_fail "the program connected to the listener a melody file names"
fi
e2e_log "the listener saw no connection"
grep '^tikalon: ' "$E2E_ARTIFACTS/program.log" | sed 's/^/    /'
e2e_finish "$main" 10
[ "$failed" = 0 ] || e2e_fail "$failed rows of the melody table fail"
