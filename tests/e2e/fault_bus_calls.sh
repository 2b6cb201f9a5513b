#!/usr/bin/env bash
# Any program of the user's may call the running clock on the session bus,
# with arguments no launcher sends: an activation token or startup id of
# 16 MiB, a token and a startup id that are no strings, a million URIs to
# open, an unknown action with a name of 16 MiB, no arguments at all. The
# clock answers each call, says in one line of its output which token it
# ignored, and goes on running on its X connection: after "Скрыть" a
# launcher's start brings its main window back with that start's id.
# Usage: fault_bus_calls.sh PROGRAM
source "$(dirname -- "$0")/lib.sh"
e2e_init "$1"
# The system's own Python, where python3-gi lives.
python=/usr/bin/python3
"$python" -c 'from gi.repository import Gio' 2>/dev/null || e2e_fail "no python3-gi (scripts/install-deps.sh test)"
tools=$(dirname -- "$0")/tools
app_call() { "$python" "$tools/application_call.py" "$@"; }

e2e_bus session
export DBUS_SESSION_BUS_ADDRESS=$E2E_BUS
e2e_launch
main=$E2E_MAIN

ignored_lines() { grep -c "$1" "$E2E_ARTIFACTS/program.log"; }
long='is longer than 4096 bytes: ignored'
not_string='is not a string: ignored'
# expect_answer CALL ANSWER [STARTUP-ID]: CALL is answered with ANSWER (a
# prefix of it), and the program still runs.
expect_answer() {
    local answer
    answer=$(app_call "$E2E_BUS" "$1" "${3:-}" 2>&1)
    e2e_alive "$E2E_PID" || e2e_fail "the program ended on the call \"$1\" (answered: $answer)"
    case "$answer" in
        "$2"*) e2e_log "\"$1\": $answer" ;;
        *) e2e_fail "the call \"$1\" was answered \"$answer\", not \"$2\"" ;;
    esac
}

expect_answer huge-token reply
[ "$(ignored_lines "\"activation-token\" $long")" = 1 ] \
    || e2e_fail "no one line for the token of 16 MiB: $(cat "$E2E_ARTIFACTS/program.log")"
expect_answer huge-startup-id reply
[ "$(ignored_lines "\"desktop-startup-id\" $long")" = 1 ] \
    || e2e_fail "no one line for the startup id of 16 MiB: $(cat "$E2E_ARTIFACTS/program.log")"
expect_answer wrong-types reply
[ "$(ignored_lines "$not_string")" = 2 ] \
    || e2e_fail "not one line for each entry of a wrong type: $(cat "$E2E_ARTIFACTS/program.log")"
expect_answer many-uris reply
expect_answer huge-action "error org.freedesktop.DBus.Error.InvalidArgs"
expect_answer no-arguments "error org.freedesktop.DBus.Error.UnknownMethod"
e2e_mapped "$main" || e2e_fail "the main window is gone after the calls"

# "Скрыть": the fifth row of the menu "Файл". A launcher's start brings the
# main window back, with its startup id on the window.
e2e_press "$main" Form1.Button1 || e2e_fail "cannot click \"Файл\""
menu=$(e2e_wait_popup) || e2e_fail "the menu of \"Файл\" does not open"
e2e_menu_choose "$menu" 4 5
e2e_wait_hidden "$main" || e2e_fail "\"Скрыть\" leaves the main window shown"
expect_answer activate reply tikalon-e2e-after_TIME0
startup_id() { xprop -id "$main" _NET_STARTUP_ID 2>/dev/null; }
came_back() { e2e_mapped "$main" && startup_id | grep -q '"tikalon-e2e-after_TIME0"'; }
e2e_poll 10 came_back || e2e_fail "a launcher's start does not bring the main window back with its id: \
$(startup_id) (mapped: $(e2e_mapped "$main" && echo yes || echo no))"
e2e_log "after the calls a launcher's start brings the main window back: $(startup_id)"
e2e_finish "$main"
