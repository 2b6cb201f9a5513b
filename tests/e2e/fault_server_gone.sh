#!/usr/bin/env bash
# The sound server is killed before an alarm's second and nothing starts it
# again: within 2 s of the second the notice "Звонок не будет слышен" comes
# (a notification server of the test's own) and the display's bell rings
# each second (an XKB bell watcher); once a new server starts on the same
# socket the alarm is heard within 1.5 s, until "Стоп музыка".
# Usage: fault_server_gone.sh PROGRAM (TIKALON_NOTIFICATION_SERVER: the server)
source "$(dirname -- "$0")/lib.sh"
e2e_init "$1"
command -v pulseaudio >/dev/null || e2e_skip "no pulseaudio"

e2e_pulse_start "$E2E_WORK/pulse"
e2e_tone "$E2E_WORK/cwd/melody.wav" 20 440
# The sound server keeps the bus it was given, not the notices' one.
server_bus=${DBUS_SESSION_BUS_ADDRESS-}
e2e_bus session
server_log=$E2E_ARTIFACTS/notifications.log
e2e_notification_server "$server_log"

e2e_bells_start

e2e_clock "$(e2e_seconds_until '2026-12-18 06:59:30')" movable
e2e_launch DBUS_SESSION_BUS_ADDRESS="$E2E_BUS"
main=$E2E_MAIN
alarm=$(e2e_fake_second 15)
e2e_alarms "$alarm" "" 3
alarm_real=$(e2e_real_time "$alarm")

e2e_poll 30 e2e_reached "$(e2e_calc "$alarm_real - 3")" || e2e_fail "the alarm's second does not come"
e2e_pulse_kill

# The notice, once, within 2 s of the second.
not_heard="Звонок не будет слышен"
noticed() { grep -q " Notify .* summary=$not_heard " "$server_log"; }
e2e_poll 20 noticed || e2e_fail "no notice \"$not_heard\" with the sound server gone"
arrived=$(grep -m 1 " Notify .* summary=$not_heard " "$server_log" | cut -d ' ' -f 1)
delay=$(e2e_calc "$arrived - $alarm_real")
e2e_log "the notice came $delay s after the alarm's second"
e2e_true "$delay <= 2" || e2e_fail "the notice came $delay s after the alarm's second, not within 2 s"

# The bell each second, for 5 s from the notice.
e2e_poll 10 e2e_reached "$(e2e_calc "$arrived + 5")"
rung=$(e2e_bells_since "$arrived")
e2e_log "the bell rang $rung times in the 5 s after the notice"
first_bell=$(e2e_first_bell "$alarm_real")
[ -n "$first_bell" ] || e2e_fail "the display's bell does not ring"
e2e_log "the first bell $(e2e_calc "$first_bell - $alarm_real") s after the alarm's second"
e2e_true "$rung >= 4" || e2e_fail "the bell rang $rung times in 5 s, not each second"
[ "$(grep -c " Notify .* summary=$not_heard " "$server_log")" = 1 ] || e2e_fail "more than one notice \"$not_heard\""

# A new server on the same socket: the alarm is heard within 1.5 s.
DBUS_SESSION_BUS_ADDRESS=$server_bus e2e_pulse_start "$E2E_WORK/pulse"
back=$(e2e_now)
e2e_pulse_heard_after "$back" 10 || e2e_fail "the alarm does not play once a sound server is back"
e2e_log "the alarm plays $E2E_HEARD_DELAY s after the server answered again"
e2e_true "$E2E_HEARD_DELAY <= 1.5" || e2e_fail "the alarm plays $E2E_HEARD_DELAY s after the server came back"
# And it is heard.
e2e_record_start
from=$(e2e_offset "$(e2e_now)")
e2e_record_until "$(e2e_calc "$from + 2")" 30
e2e_record_stop
onset=$(e2e_onset "$from" "$(e2e_calc "$from + 2")")
[ -n "$onset" ] || e2e_fail "the alarm is not heard once a sound server is back"
e2e_alive "$E2E_PID" || e2e_fail "the program ended"
e2e_stop_music "$main" || e2e_fail "cannot choose \"Стоп музыка\""

rm -f "$E2E_RECORDING"
e2e_log "what the program wrote:"
sed 's/^/    /' "$E2E_ARTIFACTS/program.log"
e2e_finish "$main"
