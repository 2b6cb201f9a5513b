#!/usr/bin/env bash
# A melody file that points at the network: "alarm.mp3" holds an HLS
# playlist whose segment lies at a listener of the test's own on 127.0.0.1.
# The alarm rings with the fallback tone (880 Hz beeps) within 1.5 s of its
# second, standard error says why, and the listener sees no connection. The
# whole road (start, alarm set through the windows, alarm, end) runs under
# `strace -f -e trace=network`, which must show no AF_INET or AF_INET6
# socket. The stall meter gives the window thread's longest stall.
# Usage: fault_network_melody.sh PROGRAM
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/fault_common.sh"
e2e_init "$1"
e2e_require_sound
command -v python3 >/dev/null || e2e_fail "no python3 (scripts/install-deps.sh test)"
command -v strace >/dev/null || e2e_fail "no strace (scripts/install-deps.sh test)"

connections=$E2E_ARTIFACTS/connections.log
: >"$connections"
python3 "$(dirname "$0")/tools/listener.py" "$E2E_WORK/port" "$connections" &
E2E_BG_PIDS+=($!)
e2e_poll 10 test -s "$E2E_WORK/port" || e2e_fail "the listener does not start"
port=$(cat "$E2E_WORK/port")
melody=$E2E_WORK/cwd/alarm.mp3
printf '#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:10.0,\nhttp://127.0.0.1:%s/seg0.ts\n#EXTINF:10.0,\nhttp://127.0.0.1:%s/seg1.ts\n#EXT-X-ENDLIST\n' \
    "$port" "$port" >"$melody"
e2e_log "listener on 127.0.0.1:$port; the melody is an HLS playlist pointing at it"

fault_clock_init "$E2E_WORK/clock" $(($(date -d '2026-12-18 06:59:30' +%s) - $(date +%s)))
e2e_stall_env "$FAULT_LIBFAKETIME"
trace=$E2E_ARTIFACTS/strace.txt
e2e_record_start
(cd "$E2E_WORK/cwd" && exec strace -f -qq -e trace=network -o "$trace" \
    env FAKETIME_TIMESTAMP_FILE="$FAULT_CLOCK_FILE" FAKETIME_NO_CACHE=1 FAKETIME_DONT_FAKE_MONOTONIC=1 \
    "${E2E_STALL_ENV[@]}" "$TIKALON_BIN") >>"$E2E_ARTIFACTS/program.log" 2>&1 &
tracer=$!
E2E_BG_PIDS+=($tracer)
traced() { E2E_PID=$(pgrep -P "$tracer" | head -n 1) && [ -n "$E2E_PID" ]; }
e2e_poll 20 traced || e2e_fail "the program does not start under strace"
traced
e2e_log "started $TIKALON_BIN (pid $E2E_PID) under strace (pid $tracer)"

main=$(e2e_wait_window "Тикалон") || e2e_fail "the main window does not appear"
alarm=$(fault_next_second 15)
fault_set_alarms "$main" "$alarm" "" || e2e_fail "cannot set the alarm"
e2e_true "$(fault_fake_now) < $alarm - 1" || e2e_fail "setting the alarm took too long"
alarm_real=$(e2e_calc "$alarm - $FAULT_CLOCK_OFFSET")
e2e_log "alarm at $(date -d "@$alarm" +%T) (fake)"

alarm_at=$(e2e_offset "$alarm_real")
e2e_poll 40 e2e_recorded_past "$(e2e_calc "$alarm_at + 5")" || e2e_fail "the recording stalls"
e2e_alive "$E2E_PID" || e2e_fail "the program ended"
fault_stop_music "$main" || e2e_fail "\"Стоп музыка\" cannot be chosen"
e2e_record_stop
e2e_stall_report "$alarm_real" "$(e2e_now)" network-melody

before=$(e2e_peak 0 "$alarm_at")
e2e_true "$before < 0.01" || e2e_fail "sound before the alarm's second (peak $before)"
onset=$(e2e_onset "$alarm_at" "$(e2e_calc "$alarm_at + 5")")
[ -n "$onset" ] || e2e_fail "the alarm is silent"
delay=$(e2e_calc "$onset - $alarm_at")
# The fallback tone's first beep: 0.1 s of 880 Hz.
hz=$(fault_frequency "$(e2e_calc "$onset + 0.01")" "$(e2e_calc "$onset + 0.09")")
e2e_log "the alarm sounded $delay s after its second, at $hz Hz"
echo "$delay" >"$E2E_ARTIFACTS/alarm-delay-seconds"
e2e_true "$delay <= 1.5" || e2e_fail "the alarm sounded $delay s after its second"
fault_near "$hz" 880 || e2e_fail "the alarm plays $hz Hz, not the fallback tone's 880 Hz"
grep -q "^tikalon: cannot play \"$melody\" (.*); playing the fallback tone$" "$E2E_ARTIFACTS/program.log" \
    || e2e_fail "standard error does not say that the melody cannot be played"
grep "^tikalon: " "$E2E_ARTIFACTS/program.log" | sed 's/^/    /'

e2e_close "$main"
e2e_poll 10 e2e_gone "$E2E_PID" || e2e_fail "the program still runs 10 s after its main window was closed"
E2E_PID=
# strace ends with its program's exit status.
wait "$tracer"
status=$?
[ "$status" = 0 ] || e2e_fail "the program ended with status $status"

if [ -s "$connections" ]; then
    sed 's/^/    /' "$connections"
    e2e_fail "the program connected to the listener the playlist names"
fi
e2e_log "the listener saw no connection"
families=$(grep -o 'socket(AF_[A-Z0-9]*' "$trace" | sort | uniq -c | awk '{ printf "%s%s x%s", sep, substr($2, 8), $1; sep = ", " }')
e2e_log "strace -f -e trace=network: sockets by family: ${families:-none}"
echo "$families" >"$E2E_ARTIFACTS/socket-families"
if grep -E '\bAF_INET6?\b' "$trace" >"$E2E_ARTIFACTS/strace-inet.txt"; then
    sed 's/^/    /' "$E2E_ARTIFACTS/strace-inet.txt" | head -20
    e2e_fail "the program used an AF_INET or AF_INET6 socket"
fi
e2e_log "no AF_INET or AF_INET6 socket in $(wc -l <"$trace") lines of strace"
