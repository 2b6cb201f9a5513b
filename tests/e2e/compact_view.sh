#!/usr/bin/env bash
# Switching views in the real program: F1 in the main window shows the
# compact window in the top-right corner of the screen, F2 there brings the
# main window back; closing the compact window ends the program with status 0.
# Usage: compact_view.sh PROGRAM
source "$(dirname -- "$0")/lib.sh"
e2e_init "$1"

read -r screen_w screen_h < <(e2e_screen_size)
e2e_launch
main=$E2E_MAIN

e2e_key "$main" F1 || e2e_fail "cannot press F1 in the main window"
compact=$(e2e_wait_window "Свёрнутый") || e2e_fail "F1 does not show the compact window"
e2e_wait_hidden "$main" || e2e_fail "F1 leaves the main window shown"
e2e_log "F1: compact window $compact shown, main window hidden"

# Outer right edge on the screen's right edge, outer top at 0; the window
# manager may take a moment to frame and place it.
in_corner() {
    local x y w h
    read -r x y w h < <(e2e_outer_geometry "$compact") || return 1
    [ "$((x + w))" = "$screen_w" ] && [ "$y" = 0 ]
}
e2e_poll 10 in_corner || e2e_fail "compact window not in the top-right corner of a $screen_w x $screen_h screen:" \
    "outer $(e2e_outer_geometry "$compact"), client $(e2e_client_geometry "$compact")"
e2e_log "compact window in the top-right corner: outer $(e2e_outer_geometry "$compact")"
e2e_has_state "$compact" _NET_WM_STATE_SKIP_TASKBAR \
    || e2e_fail "the compact window has a taskbar button: $(xprop -id "$compact" _NET_WM_STATE)"

e2e_key "$compact" F2 || e2e_fail "cannot press F2 in the compact window"
e2e_poll 20 e2e_mapped "$main" || e2e_fail "F2 does not show the main window again"
e2e_wait_hidden "$compact" || e2e_fail "F2 leaves the compact window shown"
[ "$(e2e_find_window "Тикалон")" = "$main" ] || e2e_fail "the main window shown again is another window"
e2e_log "F2: main window shown again, compact window hidden"

# Once more to the compact view, and close it there.
e2e_key "$main" F1 || e2e_fail "cannot press F1 in the main window again"
e2e_poll 20 e2e_mapped "$compact" || e2e_fail "the second F1 does not show the compact window"
e2e_wait_hidden "$main" || e2e_fail "the second F1 leaves the main window shown"
e2e_poll 10 in_corner || e2e_fail "the compact window moved: outer $(e2e_outer_geometry "$compact")"
e2e_finish "$compact" 1 "the compact window"
e2e_log "closing the compact window ended the program with status 0"
