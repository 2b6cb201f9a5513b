#!/usr/bin/env bash
# A melody file that points at the network: "alarm.mp3" holds an HLS
# playlist whose segment lies at a listener of the test's own on 127.0.0.1.
# The alarm rings with the fallback tone (880 Hz beeps) within 1.5 s of its
# second, standard error says why, and the listener sees no connection. The
# whole road (start, alarm set through the windows, alarm, end) runs under
# `strace -f -e trace=network`, which must show no AF_INET or AF_INET6
# socket. The stall meter gives the window thread's longest stall.
# Usage: fault_network_melody.sh PROGRAM
source "$(dirname -- "$0")/lib.sh"
e2e_init "$1"
e2e_require_sound
command -v python3 >/dev/null || e2e_fail "no python3 (scripts/install-deps.sh test)"
command -v strace >/dev/null || e2e_fail "no strace (scripts/install-deps.sh test)"

e2e_listener
connections=$E2E_CONNECTIONS
port=$E2E_PORT
melody=$E2E_WORK/cwd/alarm.mp3
printf '#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:10.0,\nhttp://127.0.0.1:%s/seg0.ts\n#EXTINF:10.0,\nhttp://127.0.0.1:%s/seg1.ts\n#EXT-X-ENDLIST\n' \
    "$port" "$port" >"$melody"
e2e_log "listener on 127.0.0.1:$port; the melody is an HLS playlist pointing at it"

e2e_clock "$(e2e_seconds_until '2026-12-18 06:59:30')" movable
e2e_stall_env "$(e2e_libfaketime)"
trace=$E2E_ARTIFACTS/strace.txt
e2e_record_start
e2e_start_traced network "$trace" "${E2E_CLOCK_ENV[@]}" "${E2E_STALL_ENV[@]}" || e2e_fail "the program does not start under strace"
e2e_wait_main
main=$E2E_MAIN
alarm=$(e2e_fake_second 15)
e2e_alarms "$alarm" "" 1
alarm_real=$(e2e_real_time "$alarm")

alarm_at=$(e2e_offset "$alarm_real")
e2e_record_until "$(e2e_calc "$alarm_at + 5")" 40
e2e_alive "$E2E_PID" || e2e_fail "the program ended"
e2e_stop_music "$main" || e2e_fail "\"Стоп музыка\" cannot be chosen"
e2e_record_stop
e2e_stall_report "$alarm_real" "$(e2e_now)" network-melody

e2e_expect_quiet_before "$alarm_at" "the alarm's second"
e2e_expect_onset "the alarm" "its second" "$alarm_at" "$(e2e_calc "$alarm_at + 5")" 1.5
echo "$E2E_DELAY" >"$E2E_ARTIFACTS/alarm-delay-seconds"
e2e_expect_fallback "the alarm" "$E2E_ONSET"
grep -q "^tikalon: cannot play \"$melody\" (.*); playing the fallback tone$" "$E2E_ARTIFACTS/program.log" \
    || e2e_fail "standard error does not say that the melody cannot be played"
grep "^tikalon: " "$E2E_ARTIFACTS/program.log" | sed 's/^/    /'

e2e_finish "$main" 10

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
