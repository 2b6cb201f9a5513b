#!/usr/bin/env bash
# A desktop notification when an alarm rings: a notification server of the
# test's own on a private session bus gets the call within a second of the
# alarm's second, with the alarm's time and the action "Стоп музыка";
# invoking the action silences the alarm and withdraws the notice. Then,
# with the server gone, and again with no session bus at all, the alarm
# still rings, and the program says so in at most one line. Last, a server
# that offers no actions gets the way to stop the music in the body.
# Usage: alarm_notice.sh PROGRAM (TIKALON_NOTIFICATION_SERVER: the server)
source "$(dirname -- "$0")/lib.sh"
e2e_init "$1"
e2e_require_sound
command -v dbus-send >/dev/null || e2e_fail "dbus-send is not installed (package dbus-bin)"

e2e_tone "$E2E_WORK/cwd/melody.wav" 30
e2e_bus session
bus_address=$E2E_BUS
server_log=$E2E_ARTIFACTS/notifications.log
e2e_notification_server "$server_log"
server_pid=$E2E_SERVER_PID

e2e_clock "$(e2e_seconds_until '2026-12-18 07:29:40')" movable
e2e_record_start
e2e_launch DBUS_SESSION_BUS_ADDRESS="$bus_address"
main=$E2E_MAIN
first=$(e2e_fake_second 20)
e2e_alarms "$first" "" 1
first_real=$(e2e_real_time "$first")
first_text=$(date -d "@$first" +%T)

# The call, with its time and its action.
notified() { grep -q ' Notify ' "$server_log"; }
e2e_poll "$(e2e_calc "$first_real - $(e2e_now) + 10")" notified || e2e_fail "no notification when the alarm rang"
line=$(grep -m 1 ' Notify ' "$server_log")
e2e_log "server: $line"
arrived=${line%% *}
delay=$(e2e_calc "$arrived - $first_real")
e2e_log "the notification arrived $delay s after the alarm's second"
echo "$delay" >"$E2E_ARTIFACTS/notice-delay-seconds"
e2e_true "$delay >= 0 && $delay <= 1" || e2e_fail "the notification arrived $delay s after the alarm's second"
case "$line" in
    *" app=Тикалон "*) ;;
    *) e2e_fail "the notification does not name the program: $line" ;;
esac
case "$line" in
    *" summary=Звонок $first_text "*) ;;
    *) e2e_fail "the notification does not say \"Звонок $first_text\": $line" ;;
esac
case "$line" in
    *" actions=stop|Стоп музыка "*) ;;
    *) e2e_fail "the notification offers no \"Стоп музыка\": $line" ;;
esac
case "$line" in
    *" urgency=2 "*) ;;
    *) e2e_fail "the notification is not critical: $line" ;;
esac
case "$line" in
    *" icon=tikalon "*" image=(struct) "*) ;;
    *) e2e_fail "the notification carries no icon: $line" ;;
esac
[ "$(grep -c ' Notify ' "$server_log")" = 1 ] || e2e_fail "more than one notification for one alarm"
case "$line" in
    *" body=- "*) ;;
    *) e2e_fail "the notification says more than the alarm where its action stops the music: $line" ;;
esac
id=$(sed -n 's/.* Notify id=\([0-9]*\) .*/\1/p' <<<"$line")

# It rings; the action silences it and the notice is withdrawn.
first_at=$(e2e_offset "$first_real")
e2e_record_until "$(e2e_calc "$first_at + 2")" 20
onset=$(e2e_onset "$first_at" "$(e2e_calc "$first_at + 2")")
[ -n "$onset" ] || e2e_fail "the first alarm is not heard"
e2e_log "the first alarm sounded $(e2e_calc "$onset - $first_at") s after its second"
dbus-send --bus="$bus_address" --print-reply --dest=org.freedesktop.Notifications /test \
    io.github.tikalon.TestServer.InvokeAction "uint32:$id" string:stop >/dev/null \
    || e2e_fail "the server cannot invoke the action"
invoked=$(e2e_now)
closed() { grep -q " CloseNotification id=$id\$" "$server_log"; }
e2e_poll 5 closed || e2e_fail "the notice is not withdrawn when its action stops the music"
invoked_at=$(e2e_offset "$invoked")
e2e_record_until "$(e2e_calc "$invoked_at + 2")" 20
after=$(e2e_peak "$(e2e_calc "$invoked_at + 1")" "$(e2e_calc "$invoked_at + 2")")
e2e_log "loudest sample from 1 s to 2 s after the action: $after"
e2e_true "$after < 0.01" || e2e_fail "the alarm still sounds after \"Стоп музыка\" on the notice (peak $after)"

# The server gone: the second alarm rings all the same.
kill "$server_pid"
wait "$server_pid" 2>/dev/null
second=$(e2e_fake_second 15)
e2e_alarms "" "$second" 0
second_real=$(e2e_real_time "$second")
second_at=$(e2e_offset "$second_real")
e2e_record_until "$(e2e_calc "$second_at + 2")" 40
onset=$(e2e_onset "$second_at" "$(e2e_calc "$second_at + 2")")
[ -n "$onset" ] || e2e_fail "with no notification server the alarm does not ring"
e2e_log "with no notification server the alarm sounded $(e2e_calc "$onset - $second_at") s after its second"
e2e_record_stop
lines=$(grep -c 'notification' "$E2E_ARTIFACTS/program.log")
e2e_log "what the program wrote:"
sed 's/^/    /' "$E2E_ARTIFACTS/program.log"
[ "$lines" -le 1 ] || e2e_fail "$lines lines about the notification on standard error, more than one"
e2e_finish "$main"

# No session bus at all: the alarm rings, and one line says why there is no notice.
mv "$E2E_ARTIFACTS/program.log" "$E2E_ARTIFACTS/program-with-bus.log"
e2e_record_start
e2e_launch
main=$E2E_MAIN
third=$(e2e_fake_second 20)
e2e_alarms "$third" "" 0
third_at=$(e2e_offset "$(e2e_real_time "$third")")
e2e_record_until "$(e2e_calc "$third_at + 2")" 40
e2e_record_stop
onset=$(e2e_onset "$third_at" "$(e2e_calc "$third_at + 2")")
[ -n "$onset" ] || e2e_fail "without a session bus the alarm does not ring"
e2e_log "without a session bus the alarm sounded $(e2e_calc "$onset - $third_at") s after its second"
e2e_log "what the program wrote:"
sed 's/^/    /' "$E2E_ARTIFACTS/program.log"
lines=$(grep -c 'notification' "$E2E_ARTIFACTS/program.log")
[ "$lines" -le 1 ] || e2e_fail "$lines lines about the notification on standard error, more than one"
rm -f "$E2E_RECORDING"
e2e_finish "$main"

# A server without actions: asked once, it gets the way to stop in the body.
mv "$E2E_ARTIFACTS/program.log" "$E2E_ARTIFACTS/program-without-bus.log"
server_log=$E2E_ARTIFACTS/notifications-no-actions.log
e2e_notification_server "$server_log" --no-actions
e2e_launch DBUS_SESSION_BUS_ADDRESS="$bus_address"
main=$E2E_MAIN
fourth=$(e2e_fake_second 20)
e2e_alarms "$fourth" "" 0
e2e_poll "$(e2e_calc "$(e2e_real_time "$fourth") - $(e2e_now) + 10")" notified \
    || e2e_fail "no notification on a server without actions"
line=$(grep -m 1 ' Notify ' "$server_log")
e2e_log "server without actions: $line"
case "$line" in
    *" summary=Звонок $(date -d "@$fourth" +%T) body=Стоп музыка — в меню «Файл» или кнопкой маленьких часов actions="*) ;;
    *) e2e_fail "on a server without actions the notification does not say how to stop the music: $line" ;;
esac
[ "$(grep -c ' GetCapabilities$' "$server_log")" = 1 ] || e2e_fail "the capabilities are not asked exactly once"
e2e_finish "$main"
