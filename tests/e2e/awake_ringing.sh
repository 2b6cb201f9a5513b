#!/usr/bin/env bash
# Awake while an alarm rings: against a stand-in logind (python3-dbusmock's
# template) on a private system bus, the program takes a "sleep:idle"
# inhibitor in "block" mode, as "Тикалон" with a reason in Russian, when the
# alarm rings, holds it while it rings and lets it go at "Стоп музыка".
# Then, with no logind on the bus, the alarm still rings and one line says
# the machine may sleep. Whether a real logind then keeps a laptop awake is
# not tried here.
# Usage: awake_ringing.sh PROGRAM
source "$(dirname -- "$0")/lib.sh"
e2e_init "$1"
e2e_require_sound
command -v dbus-send >/dev/null || e2e_fail "dbus-send is not installed (package dbus-bin)"
python=/usr/bin/python3
"$python" -c 'import dbusmock' 2>/dev/null || e2e_fail "python3-dbusmock is not installed"

e2e_bus system
system_bus=$E2E_SYSTEM_BUS

logind() {
    dbus-send --bus="$system_bus" --print-reply --dest=org.freedesktop.login1 /org/freedesktop/login1 "$@"
}
inhibitors() { logind org.freedesktop.login1.Manager.ListInhibitors; }
DBUS_SYSTEM_BUS_ADDRESS=$system_bus "$python" -m dbusmock --system --template logind \
    >"$E2E_ARTIFACTS/logind.log" 2>&1 &
logind_pid=$!
E2E_BG_PIDS+=("$logind_pid")
e2e_poll 20 inhibitors || e2e_fail "the stand-in logind does not answer: $(cat "$E2E_ARTIFACTS/logind.log")"

held() { inhibitors | grep -q '"Звонит будильник"'; }

e2e_tone "$E2E_WORK/cwd/melody.wav" 30
e2e_clock "$(e2e_seconds_until '2026-12-18 06:59:40')"
e2e_record_start
e2e_launch DBUS_SYSTEM_BUS_ADDRESS="$system_bus"
first=$(e2e_fake_second 20)
e2e_alarms "$first" "" 1
held && e2e_fail "an inhibitor is held before the alarm rings"
first_real=$(e2e_real_time "$first")
e2e_poll "$(e2e_calc "$first_real - $(e2e_now) + 10")" held \
    || e2e_fail "no inhibitor while the alarm rings: $(inhibitors)"
e2e_log "while it rings: $(inhibitors | tr -s ' \n' ' ')"
list=$(inhibitors | tr -s ' \n' ' ')
case "$list" in
    *'string "sleep:idle" string "Тикалон" string "Звонит будильник" string "block"'*) ;;
    *) e2e_fail "the inhibitor is not \"sleep:idle\" by \"Тикалон\" in \"block\" mode: $list" ;;
esac
calls=$(logind org.freedesktop.DBus.Mock.GetCalls | grep -c '"Inhibit"')
[ "$calls" = 1 ] || e2e_fail "$calls calls of Inhibit for one alarm"
first_at=$(e2e_offset "$first_real")
e2e_record_until "$(e2e_calc "$first_at + 2")" 20
[ -n "$(e2e_onset "$first_at" "$(e2e_calc "$first_at + 2")")" ] || e2e_fail "the alarm is not heard"
held || e2e_fail "the inhibitor is let go while the alarm rings"

e2e_stop_music "$E2E_MAIN" || e2e_fail "\"Стоп музыка\" cannot be chosen"
released() { ! held; }
e2e_poll 5 released || e2e_fail "the inhibitor is still held after \"Стоп музыка\": $(inhibitors)"
e2e_log "\"Стоп музыка\" let the inhibitor go"
grep -q 'may go to sleep' "$E2E_ARTIFACTS/program.log" && e2e_fail "the program says logind is missing"
e2e_finish "$E2E_MAIN"

# No logind on the bus: one line, and the alarm rings all the same.
kill "$logind_pid"
e2e_poll 10 e2e_gone "$logind_pid" || e2e_fail "the stand-in logind does not end"
e2e_launch DBUS_SYSTEM_BUS_ADDRESS="$system_bus"
first=$(e2e_fake_second 15)
e2e_alarms "$first" "" 1
first_real=$(e2e_real_time "$first")
first_at=$(e2e_offset "$first_real")
e2e_record_until "$(e2e_calc "$first_at + 2")" "$(e2e_calc "$first_real - $(e2e_now) + 20")"
[ -n "$(e2e_onset "$first_at" "$(e2e_calc "$first_at + 2")")" ] || e2e_fail "without logind the alarm is not heard"
said() { grep -q 'may go to sleep while an alarm rings' "$E2E_ARTIFACTS/program.log"; }
e2e_poll 30 said || e2e_fail "nothing says that the machine may sleep: $(cat "$E2E_ARTIFACTS/program.log")"
[ "$(grep -c 'may go to sleep' "$E2E_ARTIFACTS/program.log")" = 1 ] || e2e_fail "more than one line says it"
e2e_log "without logind: $(grep 'may go to sleep' "$E2E_ARTIFACTS/program.log")"
e2e_stop_music "$E2E_MAIN" || e2e_fail "\"Стоп музыка\" cannot be chosen"
e2e_finish "$E2E_MAIN"
