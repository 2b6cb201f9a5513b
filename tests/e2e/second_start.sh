#!/usr/bin/env bash
# A second start of the real program while it runs starts no second clock.
# On a session bus of the test's own, the second start calls
# org.freedesktop.Application.Activate of the running one with its startup
# notification: after "Скрыть" the hidden main window comes back; a main
# window left on another workspace comes to the one the user is on and takes
# the focus; in the compact view the compact clock stays the one shown; the
# second start ends with status 0 at once, ending the launcher's startup
# notification (busy cursor) for its start. Without a session bus the same
# goes through a socket in XDG_RUNTIME_DIR; a first instance killed with
# SIGKILL leaves that socket behind, and that does not stop the next start.
# Usage: second_start.sh PROGRAM
source "$(dirname -- "$0")/lib.sh"
e2e_init "$1"
command -v dbus-daemon >/dev/null || e2e_fail "dbus-daemon is not installed (package dbus-daemon)"
command -v dbus-monitor >/dev/null || e2e_fail "dbus-monitor is not installed (package dbus-bin)"

{ read -r bus_address; read -r bus_pid; } < <(dbus-daemon --session --fork --print-address=1 --print-pid=1) \
    || e2e_fail "the session bus does not start"
E2E_BG_PIDS+=("$bus_pid")
e2e_log "session bus $bus_address (pid $bus_pid)"
export DBUS_SESSION_BUS_ADDRESS=$bus_address
# Every call to the application's interface, with its arguments.
dbus-monitor --address "$bus_address" "interface='org.freedesktop.Application'" \
    >"$E2E_ARTIFACTS/bus-calls.log" 2>&1 &
E2E_BG_PIDS+=($!)
monitor_listens() { grep -q 'NameAcquired\|member=' "$E2E_ARTIFACTS/bus-calls.log"; }
e2e_poll 10 monitor_listens || e2e_fail "dbus-monitor does not watch the bus: $(cat "$E2E_ARTIFACTS/bus-calls.log")"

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

# x_time: the X server's time now, as a launcher puts it into a startup id.
x_times() { grep -c '_TIKALON_E2E_PING), time' "$E2E_ARTIFACTS/root-events.log"; }
x_time() {
    local before
    before=$(x_times)
    xprop -root -f _TIKALON_E2E_PING 8s -set _TIKALON_E2E_PING "$before"
    _x_time_seen() { [ "$(x_times)" -gt "$before" ]; }
    e2e_poll 10 _x_time_seen || return 1
    grep -o '_TIKALON_E2E_PING), time [0-9]*' "$E2E_ARTIFACTS/root-events.log" | tail -n 1 | awk '{ print $3 }'
}

startup_id=tikalon-e2e-second_TIME$(x_time) || e2e_fail "no X server time"
took=$(start_again DESKTOP_STARTUP_ID="$startup_id")
e2e_log "the second start ended with status 0 after $took s"
has_startup_message() { [ "$(startup_messages)" -ge 1 ]; }
e2e_poll 5 has_startup_message || e2e_fail "the second start leaves its startup notification going"
echo "$took" >"$E2E_ARTIFACTS/second-start-seconds"
e2e_alive "$first" || e2e_fail "the first program ended"
e2e_poll 10 e2e_mapped "$main" || e2e_fail "the second start does not bring the main window back"
[ "$(e2e_find_window "Тикалон")" = "$main" ] || e2e_fail "the main window shown is another window"
[ "$(mapped_count "Тикалон")" = 1 ] || e2e_fail "$(mapped_count "Тикалон") windows \"Тикалон\" are shown"
e2e_log "the first program's main window is shown again, and it is the only one"
# The freedesktop call, with the launcher's startup id in its platform data.
activate_seen() { grep -A12 'member=Activate$' "$E2E_ARTIFACTS/bus-calls.log" | grep -q "\"$startup_id\""; }
e2e_poll 5 activate_seen || e2e_fail "no org.freedesktop.Application.Activate with \"$startup_id\": $(cat "$E2E_ARTIFACTS/bus-calls.log")"
grep -A12 'member=Activate$' "$E2E_ARTIFACTS/bus-calls.log" | grep -q '"desktop-startup-id"' \
    || e2e_fail "Activate's platform data has no \"desktop-startup-id\""
e2e_log "the second start called Activate with desktop-startup-id \"$startup_id\""

# Left on the first workspace while the user works on the third, the main
# window comes to the third and takes the focus; the user stays there.
window_desktop() { xprop -id "$1" _NET_WM_DESKTOP | awk '{ print $3 }'; }
current_desktop() { xprop -root _NET_CURRENT_DESKTOP | awk '{ print $3 }'; }
active_window() { printf '%d' "$(xprop -root _NET_ACTIVE_WINDOW | awk '{ print $5 }')"; }
e2e_poll 10 e2e_is_active "$main" || e2e_fail "the main window is not active after the second start"
[ "$(window_desktop "$main")" = 0 ] || e2e_fail "the main window is on workspace $(window_desktop "$main"), not the first"
wmctrl -s 2
on_third() { [ "$(current_desktop)" = 2 ]; }
e2e_poll 10 on_third || e2e_fail "the window manager does not switch to the third workspace"
e2e_poll 10 e2e_unmapped "$main" || e2e_fail "the main window is still shown on the third workspace"
startup_id=tikalon-e2e-workspace_TIME$(x_time) || e2e_fail "no X server time"
took=$(start_again DESKTOP_STARTUP_ID="$startup_id")
e2e_log "on the third workspace the second start ended with status 0 after $took s"
came_over() { [ "$(window_desktop "$main")" = 2 ] && e2e_mapped "$main" && [ "$(active_window)" = "$main" ]; }
e2e_poll 10 came_over || e2e_fail "the main window is on workspace $(window_desktop "$main") (mapped: \
$(e2e_mapped "$main" && echo yes || echo no)), the active window is $(active_window), not $main; \
the user is on workspace $(current_desktop)"
[ "$(current_desktop)" = 2 ] || e2e_fail "the second start took the user to workspace $(current_desktop)"
e2e_log "the main window came to the third workspace with the focus"
wmctrl -s 0

# In the compact view the compact clock stays the one shown.
e2e_key "$main" F1 || e2e_fail "cannot press F1 in the main window"
compact=$(e2e_wait_window "Свёрнутый") || e2e_fail "F1 does not show the compact window"
e2e_wait_hidden "$main" || e2e_fail "F1 leaves the main window shown"
took=$(start_again)
e2e_log "in the compact view the second start ended with status 0 after $took s"
e2e_mapped "$compact" || e2e_fail "the second start hid the compact clock"
e2e_unmapped "$main" || e2e_fail "the second start showed the main window in the compact view"
[ "$(mapped_count "Свёрнутый")" = 1 ] || e2e_fail "$(mapped_count "Свёрнутый") compact clocks are shown"
e2e_finish "$compact" 5 "the compact clock"

# Without a session bus: the socket in XDG_RUNTIME_DIR, the user's alone.
export DBUS_SESSION_BUS_ADDRESS=unix:path=$E2E_WORK/no-session-bus
e2e_launch
first=$E2E_PID
main=$E2E_MAIN
display=${DISPLAY%.*} # the screen does not count
socket=$XDG_RUNTIME_DIR/tikalon-${display//[^A-Za-z0-9.-]/_}
[ -S "$socket" ] || e2e_fail "without a session bus the running program answers at no socket $socket"
e2e_key "$main" F1 || e2e_fail "cannot press F1 in the main window"
compact=$(e2e_wait_window "Свёрнутый") || e2e_fail "F1 does not show the compact window"
e2e_key "$compact" F2 || e2e_fail "cannot press F2 in the compact window"
e2e_poll 10 e2e_mapped "$main" || e2e_fail "F2 does not bring the main window back"
took=$(start_again)
e2e_log "without a session bus the second start ended with status 0 after $took s"
[ "$(mapped_count "Тикалон")" = 1 ] || e2e_fail "$(mapped_count "Тикалон") windows \"Тикалон\" are shown"

# Killed, the first one cannot remove its socket; the next start takes over.
kill -KILL "$first"
e2e_wait_exit 10 || e2e_fail "the program outlives SIGKILL"
[ -S "$socket" ] || e2e_fail "SIGKILL removed $socket, so a stale socket is not tried"
e2e_log "the killed program left $socket behind"
e2e_start_program
main=$(e2e_wait_window "Тикалон") || e2e_fail "after a killed instance a new start shows no main window"
e2e_log "a new start after SIGKILL shows its main window"
took=$(start_again)
e2e_log "and a start after it hands over to it, after $took s"
e2e_finish "$main"
[ -e "$socket" ] && e2e_fail "the program leaves $socket behind when it ends"
e2e_log "the program removed its socket when it ended"
