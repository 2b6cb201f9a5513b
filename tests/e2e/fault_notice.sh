#!/usr/bin/env bash
# Faults that keep an alarm from being heard reach the desktop's notice, once
# each, besides standard error. With no sound output at all, set alarms get
# one notice "Звонок не будет слышен", however many of them ring. With the
# MIDI decoder missing, said at start-up while nothing is set, the notice
# comes once a MIDI melody's alarm is accepted, before it is due.
# Usage: fault_notice.sh PROGRAM (TIKALON_NOTIFICATION_SERVER: the server)
source "$(dirname -- "$0")/lib.sh"
e2e_init "$1"
command -v gst-inspect-1.0 >/dev/null || e2e_fail "gst-inspect-1.0 is not installed (package gstreamer1.0-tools)"

e2e_bus session
server_log=$E2E_ARTIFACTS/notifications.log
e2e_notification_server "$server_log"
# fault_count SUMMARY: the notices with that summary so far.
fault_count() { grep -c " Notify .* summary=$1 body=" "$server_log"; }
fault_told() { [ "$(fault_count "$1")" -ge 1 ]; }

# No sound server (a socket where none runs), no ALSA device, no JACK server.
e2e_tone "$E2E_WORK/cwd/melody.wav" 3 440
e2e_clock "$(e2e_seconds_until '2026-12-18 06:59:30')" movable
mkdir -p -m 700 "$E2E_WORK/pulse"
: >"$E2E_WORK/no-devices.conf"
printf 'autospawn = no\n' >"$E2E_WORK/pulse/client.conf"
e2e_launch DBUS_SESSION_BUS_ADDRESS="$E2E_BUS" PULSE_SERVER="unix:$E2E_WORK/pulse/pulse.sock" \
    PULSE_CLIENTCONFIG="$E2E_WORK/pulse/client.conf" ALSA_CONFIG_PATH="$E2E_WORK/no-devices.conf" \
    JACK_NO_START_SERVER=1
main=$E2E_MAIN
first=$(e2e_fake_second 20)
second=$((first + 15))
e2e_alarms "$first" "$second" 1

not_heard="Звонок не будет слышен"
e2e_poll "$(e2e_calc "$(e2e_real_time "$first") - $(e2e_now) + 10")" fault_told "$not_heard" \
    || e2e_fail "no notice that the alarms will not be heard"
line=$(grep -m 1 " summary=$not_heard " "$server_log")
e2e_log "server: $line"
case "$line" in
    *" app=Тикалон "*" body=Нет вывода звука: ни звукового сервера, ни звукового устройства. "*) ;;
    *) e2e_fail "the notice does not say that there is no sound output: $line" ;;
esac
e2e_log "the notice came $(e2e_calc "${line%% *} - $(e2e_real_time "$first")") s after the first alarm's second"
grep -q '^tikalon: no sound output is available' "$E2E_ARTIFACTS/program.log" \
    || e2e_fail "standard error does not say that there is no sound output"
# The second alarm rings silent too; still one notice of the fault.
second_rang() { grep -q " summary=Звонок $(date -d "@$second" +%T) " "$server_log"; }
e2e_poll "$(e2e_calc "$(e2e_real_time "$second") - $(e2e_now) + 10")" second_rang \
    || e2e_fail "the second alarm does not ring"
e2e_alive "$E2E_PID" || e2e_fail "the program ended"
# At its end the program takes its notices back, after all it sent.
fault_id=$(sed -n 's/.* Notify id=\([0-9]*\) .*/\1/p' <<<"$line")
e2e_finish "$main"
e2e_poll 10 grep -q " CloseNotification id=$fault_id\$" "$server_log" \
    || e2e_fail "the notice of the fault stays after the program ended"
count=$(fault_count "$not_heard")
[ "$count" = 1 ] || e2e_fail "$count notices of one fault, not one"

# The MIDI decoder hidden from GStreamer: its own plugin folder without it,
# and a registry of its own.
mv "$E2E_ARTIFACTS/program.log" "$E2E_ARTIFACTS/program-no-output.log"
midi_plugin=$(gst-inspect-1.0 midiparse 2>/dev/null | sed -n 's/^ *Filename *//p')
[ -f "$midi_plugin" ] || e2e_skip "GStreamer has no midiparse to hide"
mkdir -p "$E2E_WORK/plugins"
for plugin in "$(dirname -- "$midi_plugin")"/*.so; do
    [ "$plugin" = "$midi_plugin" ] || ln -s "$plugin" "$E2E_WORK/plugins/"
done
rm -f "$E2E_WORK/cwd/melody.wav"
printf 'MThd\0\0\0\6\0\0\0\1\0\140' >"$E2E_WORK/cwd/tune.mid"
e2e_launch DBUS_SESSION_BUS_ADDRESS="$E2E_BUS" GST_PLUGIN_SYSTEM_PATH_1_0="$E2E_WORK/plugins" \
    GST_PLUGIN_PATH_1_0= GST_REGISTRY_1_0="$E2E_WORK/registry.bin"
main=$E2E_MAIN
said() { grep -q '^tikalon: MIDI cannot be played' "$E2E_ARTIFACTS/program.log"; }
e2e_poll 60 said || e2e_fail "standard error does not say at start-up that MIDI cannot be played"
third=$(e2e_fake_second 25)
e2e_alarms "$third" "" 3
third_real=$(e2e_real_time "$third")
decoder_told() { fault_told "Мелодия звонка не прозвучит"; }
e2e_poll "$(e2e_calc "$third_real - $(e2e_now)")" decoder_told \
    || e2e_fail "no notice of the missing decoder before the MIDI alarm is due"
line=$(grep -m 1 " summary=Мелодия звонка не прозвучит " "$server_log")
e2e_log "server: $line"
# Told once the alarm was set, not when the fault was found.
e2e_true "${line%% *} >= $E2E_ACCEPTED" || e2e_fail "the notice came before the MIDI alarm was accepted: $line"
e2e_log "the notice came $(e2e_calc "${line%% *} - $E2E_ACCEPTED") s after \"Принять\""
case "$line" in
    *" body=Нет декодера для MIDI (пакет gstreamer1.0-plugins-bad): вместо мелодии прозвучит сигнал. "*) ;;
    *) e2e_fail "the notice does not name the missing decoder: $line" ;;
esac
e2e_finish "$main"
