#!/usr/bin/env bash
# A second start of the real program while it runs starts no second clock:
# after "Скрыть" it brings the hidden main window back, in the compact view
# it leaves the compact clock shown, and it ends with status 0 at once,
# ending the launcher's startup notification (busy cursor) for its start. A
# first instance killed with SIGKILL leaves its socket behind, and that does
# not stop the next start.
# Usage: second_start.sh PROGRAM
source "$(dirname "$0")/lib.sh"
e2e_init "$1"

# The windows titled TITLE that are mapped on this display, of any process.
mapped_count() { xdotool search --all --onlyvisible --name "^$1\$" 2>/dev/null | wc -l; }

# start_again [VAR=value...]: starts the program once more with those
# variables and waits for it to end; prints how long it ran.
start_again() {
    local began pid status
    began=$(e2e_now)
    (cd "$E2E_WORK/cwd" && exec env "$@" "$TIKALON_BIN") >>"$E2E_ARTIFACTS/second.log" 2>&1 &
    pid=$!
    E2E_BG_PIDS+=($pid)
    e2e_poll 5 e2e_gone "$pid" || e2e_fail "the second start still runs after 5 s"
    wait "$pid"
    status=$?
    [ "$status" = 0 ] || e2e_fail "the second start ended with status $status: $(cat "$E2E_ARTIFACTS/second.log")"
    e2e_calc "$(e2e_now) - $began"
}

e2e_launch
first=$E2E_PID
main=$E2E_MAIN

# "Скрыть": the fifth row of the menu "Файл"; no window of the program is left.
e2e_press "$main" Form1.Button1 || e2e_fail "cannot click \"Файл\""
menu=$(e2e_wait_popup) || e2e_fail "the menu of \"Файл\" does not open"
e2e_menu_choose "$menu" 4 5
e2e_wait_hidden "$main" || e2e_fail "\"Скрыть\" leaves the main window shown"
[ "$(mapped_count "Свёрнутый")" = 0 ] || e2e_fail "the compact clock is shown after \"Скрыть\""
e2e_log "\"Скрыть\": no window of the program is shown"

# What is sent to the root window: startup notifications among it. xev
# listens once it reports a property set here.
xev -root -event property >"$E2E_ARTIFACTS/root-events.log" 2>&1 &
E2E_BG_PIDS+=($!)
xev_listens() {
    xprop -root -f _TIKALON_E2E_PING 8s -set _TIKALON_E2E_PING 1
    grep -q _TIKALON_E2E_PING "$E2E_ARTIFACTS/root-events.log"
}
e2e_poll 10 xev_listens || e2e_fail "xev does not report what happens at the root window"
startup_messages() { grep -c '_NET_STARTUP_INFO_BEGIN' "$E2E_ARTIFACTS/root-events.log"; }
[ "$(startup_messages)" = 0 ] || e2e_fail "startup notifications before the second start"

took=$(start_again DESKTOP_STARTUP_ID=tikalon-e2e-second_TIME0)
e2e_log "the second start ended with status 0 after $took s"
has_startup_message() { [ "$(startup_messages)" -ge 1 ]; }
e2e_poll 5 has_startup_message || e2e_fail "the second start leaves its startup notification going"
echo "$took" >"$E2E_ARTIFACTS/second-start-seconds"
e2e_alive "$first" || e2e_fail "the first program ended"
e2e_poll 10 e2e_mapped "$main" || e2e_fail "the second start does not bring the main window back"
[ "$(e2e_find_window "Тикалон")" = "$main" ] || e2e_fail "the main window shown is another window"
[ "$(mapped_count "Тикалон")" = 1 ] || e2e_fail "$(mapped_count "Тикалон") windows \"Тикалон\" are shown"
e2e_log "the first program's main window is shown again, and it is the only one"

# In the compact view the compact clock stays the one shown.
e2e_key "$main" F1 || e2e_fail "cannot press F1 in the main window"
compact=$(e2e_wait_window "Свёрнутый") || e2e_fail "F1 does not show the compact window"
e2e_wait_hidden "$main" || e2e_fail "F1 leaves the main window shown"
took=$(start_again)
e2e_log "in the compact view the second start ended with status 0 after $took s"
e2e_mapped "$compact" || e2e_fail "the second start hid the compact clock"
e2e_unmapped "$main" || e2e_fail "the second start showed the main window in the compact view"
[ "$(mapped_count "Свёрнутый")" = 1 ] || e2e_fail "$(mapped_count "Свёрнутый") compact clocks are shown"

# Killed, the first one cannot remove its socket; the next start takes over.
display=${DISPLAY%.*} # the screen does not count
socket=$XDG_RUNTIME_DIR/tikalon-${display//[^A-Za-z0-9.-]/_}
[ -S "$socket" ] || e2e_fail "the running program answers at no socket $socket"
kill -KILL "$first"
e2e_wait_exit 10 || e2e_fail "the program outlives SIGKILL"
[ -S "$socket" ] || e2e_fail "SIGKILL removed $socket, so a stale socket is not tried"
e2e_log "the killed program left $socket behind"
e2e_start_program
main=$(e2e_wait_window "Тикалон") || e2e_fail "after a killed instance a new start shows no main window"
e2e_log "a new start after SIGKILL shows its main window"
e2e_finish "$main"
