#!/usr/bin/env bash
# The sound server is killed while an alarm rings, after it was heard, and
# nothing starts it again: within 2 s of the kill the notice "Звонок не
# будет слышен" comes (a notification server of the test's own) and the
# display's bell rings each second (an XKB bell watcher); once a new server
# starts on the same socket the alarm is heard within 1.5 s, until "Стоп
# музыка". TIKALON_E2E_SOUND picks the server.
# Usage: fault_server_gone_ringing.sh PROGRAM (TIKALON_NOTIFICATION_SERVER: the server)
source "$(dirname -- "$0")/lib.sh"
e2e_init "$1"

e2e_pulse_start "$E2E_WORK/sound"
e2e_tone "$E2E_WORK/cwd/melody.wav" 20 440
# The sound server keeps the bus it was given, not the notices' one.
server_bus=${DBUS_SESSION_BUS_ADDRESS-}
e2e_bus session
server_log=$E2E_ARTIFACTS/notifications.log
e2e_notification_server "$server_log"

e2e_bells_start

e2e_clock "$(e2e_seconds_until '2026-12-18 06:59:30')" movable
e2e_record_start
e2e_launch DBUS_SESSION_BUS_ADDRESS="$E2E_BUS"
main=$E2E_MAIN
alarm=$(e2e_fake_second 15)
e2e_alarms "$alarm" "" 3
alarm_real=$(e2e_real_time "$alarm")

# It rings and is heard; then the server is killed.
alarm_at=$(e2e_offset "$alarm_real")
e2e_record_until "$(e2e_calc "$alarm_at + 2")" 40
onset=$(e2e_onset "$alarm_at" "$(e2e_calc "$alarm_at + 2")")
[ -n "$onset" ] || e2e_fail "the alarm is not heard before the server is killed"
e2e_log "the alarm is heard $(e2e_calc "$onset - $alarm_at") s after its second"
e2e_record_stop
mv "$E2E_RECORDING" "$E2E_ARTIFACTS/recording-before-kill.raw"
not_heard="Звонок не будет слышен"
notices() { grep -c " Notify .* summary=$not_heard " "$server_log"; }
[ "$(notices)" = 0 ] || e2e_fail "the notice \"$not_heard\" came while the alarm was heard"
[ "$(e2e_bells_since "$alarm_real")" = 0 ] || e2e_fail "the display's bell rang while the alarm was heard"
# Stamped before the kill, which waits for the server's processes to end.
killed=$(e2e_now)
e2e_pulse_kill

# The notice, once, within 2 s of the kill.
noticed() { [ "$(notices)" -gt 0 ]; }
e2e_poll 20 noticed || e2e_fail "no notice \"$not_heard\" with the sound server gone while the alarm rang"
arrived=$(grep -m 1 " Notify .* summary=$not_heard " "$server_log" | cut -d ' ' -f 1)
delay=$(e2e_calc "$arrived - $killed")
e2e_log "the notice came $delay s after the server was killed"
e2e_true "$delay <= 2" || e2e_fail "the notice came $delay s after the server was killed, not within 2 s"

# The bell each second, for 5 s from the notice.
e2e_poll 10 e2e_reached "$(e2e_calc "$arrived + 5")"
first_bell=$(e2e_first_bell "$killed")
[ -n "$first_bell" ] || e2e_fail "the display's bell does not ring"
bell_delay=$(e2e_calc "$first_bell - $killed")
e2e_log "the first bell $bell_delay s after the server was killed"
e2e_true "$bell_delay <= 2" || e2e_fail "the first bell rang $bell_delay s after the server was killed, not within 2 s"
rung=$(e2e_bells_since "$arrived")
e2e_log "the bell rang $rung times in the 5 s after the notice"
e2e_true "$rung >= 4" || e2e_fail "the bell rang $rung times in 5 s, not each second"
[ "$(notices)" = 1 ] || e2e_fail "more than one notice \"$not_heard\""

# A new server on the same socket: the alarm is heard within 1.5 s, and the
# bell stops.
DBUS_SESSION_BUS_ADDRESS=$server_bus e2e_pulse_start "$E2E_WORK/sound"
back=$(e2e_now)
e2e_pulse_heard_after "$back" 10 || e2e_fail "the alarm does not play once a sound server is back"
e2e_log "the alarm plays $E2E_HEARD_DELAY s after the server answered again"
e2e_true "$E2E_HEARD_DELAY <= 1.5" || e2e_fail "the alarm plays $E2E_HEARD_DELAY s after the server came back"
e2e_record_start
e2e_record_until 2.5 20
onset=$(e2e_onset 0 2.5)
[ -n "$onset" ] || e2e_fail "the alarm is not heard from the new server"
e2e_true "$onset < 0.2" || e2e_fail "the alarm sounds only $onset s into the recording"
e2e_expect_hz "the alarm" "$(e2e_calc "$onset + 0.1")" "$(e2e_calc "$onset + 1.1")" 440
# Heard again, the bell stops: one may still have been on its way, none
# comes in the rest of the recording.
late=$(e2e_bells_since "$(e2e_calc "$E2E_HEARD + 1.5")")
e2e_true "$late == 0" || e2e_fail "the bell rang $late times after the alarm was heard again"
[ "$(notices)" = 1 ] || e2e_fail "another notice \"$not_heard\" once the alarm was heard again"

e2e_alive "$E2E_PID" || e2e_fail "the program ended"
e2e_stop_music "$main" || e2e_fail "cannot choose \"Стоп музыка\""
stopped_at=$(e2e_offset "$(e2e_now)")
e2e_record_until "$(e2e_calc "$stopped_at + 2.5")" 20
e2e_record_stop
quiet=$(e2e_peak "$(e2e_calc "$stopped_at + 1")" "$(e2e_calc "$stopped_at + 2.5")")
e2e_true "$quiet < 0.01" || e2e_fail "sound goes on after \"Стоп музыка\" (peak $quiet)"

rm -f "$E2E_RECORDING"
e2e_log "what the program wrote:"
sed 's/^/    /' "$E2E_ARTIFACTS/program.log"
e2e_finish "$main"
