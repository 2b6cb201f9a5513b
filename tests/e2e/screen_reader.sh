#!/usr/bin/env bash
# What a screen reader user meets, through a real AT-SPI bus, with the
# keyboard alone: every window shown is a frame, a dialog or an alert, no
# object is unnamed, nothing off its window is said to be showing
# (tools/atspi_tree.py check); F10 opens "Файл" and Right goes over to
# "Настройка", each announcing its first entry; Return presses check boxes,
# melody buttons and "Принять"; a chooser or the dialog closed with its
# close box gives way to the window it returns to, which becomes active and
# announced, and keeps what it held (the second alarm stays on). The hidden
# choosers tell of no focus of theirs before one is opened. Every later
# opening of a menu announces its entries again, Down passing the divider of
# "Файл"; Escape leaves the alarm-times dialog, and Alt+F4 on the periodic
# chime, which destroys it, leaves the main window active.
# Usage: screen_reader.sh PROGRAM
source "$(dirname -- "$0")/lib.sh"
e2e_init "$1"
launcher_bin=/usr/libexec/at-spi-bus-launcher
[ -x "$launcher_bin" ] || e2e_fail "no AT-SPI bus launcher (package at-spi2-core)"
command -v dbus-daemon >/dev/null || e2e_fail "dbus-daemon is not installed (package dbus-daemon)"
# The system's own Python, where python3-pyatspi lives.
atspi_python=/usr/bin/python3
"$atspi_python" -c 'import pyatspi' 2>/dev/null || e2e_fail "no pyatspi (package python3-pyatspi)"
tools=$(dirname -- "$0")/tools
atspi_tree() { "$atspi_python" "$tools/atspi_tree.py" "$@"; }

# A session bus of the test's own; the accessibility bus is started on it.
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
{ read -r bus_address; read -r bus_pid; } < <(dbus-daemon --session --fork --print-address=1 --print-pid=1) \
    || e2e_fail "the session bus does not start"
E2E_BG_PIDS+=("$bus_pid")
export DBUS_SESSION_BUS_ADDRESS=$bus_address
"$launcher_bin" --launch-immediately >"$E2E_ARTIFACTS/at-spi.log" 2>&1 &
E2E_BG_PIDS+=($!)
a11y_bus() { dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress; }
e2e_poll 20 a11y_bus || e2e_fail "the accessibility bus does not start: $(cat "$E2E_ARTIFACTS/at-spi.log")"

e2e_launch QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
main=$E2E_MAIN
on_the_bus() { atspi_tree dump "$E2E_PID"; }
e2e_poll 20 on_the_bus || e2e_fail "the program does not reach the accessibility bus"

# check WHEN: the tree's checks on the windows shown now.
check() {
    local faults
    faults=$(atspi_tree check "$E2E_PID" 2>&1) && return 0
    atspi_tree dump "$E2E_PID" >"$E2E_ARTIFACTS/tree.txt" 2>&1
    e2e_fail "$1: $faults (the tree: $E2E_ARTIFACTS/tree.txt)"
}

# tree_has PATTERN: the dump of the tree has a line matching PATTERN.
tree_has() {
    atspi_tree dump "$E2E_PID" >"$E2E_ARTIFACTS/tree.txt" 2>&1 && grep -q -- "$1" "$E2E_ARTIFACTS/tree.txt"
}

# What a screen reader hears: window and focus events, written down from
# here on.
events=$E2E_ARTIFACTS/events.log
# Started as itself, not through the function: a subshell in between would
# be what the cleanup ends, leaving the watcher running for its 600 s.
"$atspi_python" "$tools/atspi_tree.py" watch "$E2E_PID" 600 >"$events" 2>&1 &
E2E_BG_PIDS+=($!)
e2e_poll 20 grep -q '^listening' "$events" || e2e_fail "cannot listen to the accessibility bus: $(cat "$events")"
# heard LINE [BOUND]: waits until an event line ends with LINE.
heard() {
    _e2e_heard() { grep -qxF -- "$1" <(sed -n "$E2E_HEARD_FROM,\$p" "$events"); }
    e2e_poll "${2:-20}" _e2e_heard "$1"
}
# From now on: only the events after this point count for `heard`.
mark() { E2E_HEARD_FROM=$(($(wc -l <"$events") + 1)); }
mark

check "the main window"
e2e_activate "$main" || e2e_fail "the main window does not become active"

mark
e2e_key "$main" F10
heard "focus: menu item Закрыть" || e2e_fail "F10 opens no menu announcing \"Закрыть\""
xdotool key Right
heard "focus: menu item Время звонков" || e2e_fail "Right does not go over to the menu \"Настройка\""
mark
xdotool key Return
form2=$(e2e_wait_window "Время звонков") || e2e_fail "\"Время звонков\" does not open from the keyboard"
heard "window:activate dialog Время звонков" || e2e_fail "the alarm-times dialog is not announced as a dialog"
check "the alarm-times dialog"

# The focus starts on "Принять"; Tab three times reaches the second alarm's
# box (the first group is off): Return ticks it, the focus goes to its hours.
mark
xdotool key --delay 50 Tab Tab Tab
heard "focus: check box Второй звонок" || e2e_fail "Tab does not reach the second alarm's box"
xdotool key Return
heard "focus: text Второй звонок, часы" || e2e_fail "Return does not tick the second alarm's box"
# Three more Tabs reach its melody button; Return opens its chooser.
xdotool key --delay 50 Tab Tab Tab
heard "focus: push button Второй звонок, мелодия" || e2e_fail "Tab does not reach the second melody button"
# Nothing so far came from a chooser, all of them hidden: no row of their
# lists was announced as the focus.
if grep -E '^(focus:|object:state-changed:focused) (table cell|tree item|list item) ' "$events" \
    >"$E2E_ARTIFACTS/hidden-focus.log"; then
    e2e_fail "a hidden chooser tells a screen reader of its focus: $(tr '\n' ';' <"$E2E_ARTIFACTS/hidden-focus.log")"
fi
mark
xdotool key Return
form7=$(e2e_wait_window "Выбор мелодии") || e2e_fail "Return on the melody button opens no chooser"
heard "window:activate dialog Выбор мелодии" || e2e_fail "the chooser is not announced as a dialog"
check "the melody chooser"
tree_has "combo box 'Диск'" || e2e_fail "the drive list is not named \"Диск\""

# Its close box: back to the dialog, active, the alarm still on.
mark
e2e_close "$form7"
e2e_wait_hidden "$form7" 10 || e2e_fail "the close box leaves the chooser shown"
heard "window:activate dialog Время звонков" || e2e_fail "closing the chooser does not return to the dialog"
e2e_poll 10 e2e_is_active "$form2" || e2e_fail "the dialog is not the active window after the chooser closed"
tree_has "check box 'Второй звонок' \[.*'checked'" || e2e_fail "closing the chooser switched the second alarm off"
check "the dialog again"

# "Принять" with the second alarm's fields empty: the message is an alert.
mark
xdotool key --delay 50 Tab
heard "focus: push button Принять" || e2e_fail "Tab does not go from the melody button to \"Принять\""
xdotool key Return
message=$(e2e_wait_window "Ошибка") || e2e_fail "\"Принять\" with empty fields shows no message"
check "the message"
xdotool key Return
e2e_wait_hidden "$message" 10 || e2e_fail "Return does not close the message"

# The dialog's close box: hidden, the main window active again, the alarm kept.
mark
e2e_close "$form2"
e2e_wait_hidden "$form2" 10 || e2e_fail "the close box leaves the alarm-times dialog shown"
heard "window:activate frame Тикалон" || e2e_fail "closing the dialog does not return to the main window"
e2e_poll 10 e2e_is_active "$main" || e2e_fail "no window is active after the dialog closed"
tree_has "check box 'Второй звонок' \[.*'checked'" || e2e_fail "closing the dialog switched the second alarm off"
check "the main window again"

# The menus again: announced at this opening too, the divider passed by.
mark
e2e_key "$main" F10
heard "focus: menu item Закрыть" || e2e_fail "the menu \"Файл\" opened again announces nothing"
xdotool key Down
heard "focus: menu item Минимизировать" || e2e_fail "Down in \"Файл\" does not go from \"Закрыть\" to \"Минимизировать\""
xdotool key Right
heard "focus: menu item Время звонков" || e2e_fail "the menu \"Настройка\" opened again announces nothing"
mark
xdotool key Return
e2e_poll 10 e2e_mapped "$form2" || e2e_fail "\"Время звонков\" does not open again"
heard "window:activate dialog Время звонков" || e2e_fail "the alarm-times dialog is not announced again"
# Escape leaves it as its close box does.
mark
xdotool key Escape
e2e_wait_hidden "$form2" 10 || e2e_fail "Escape leaves the alarm-times dialog shown"
heard "window:activate frame Тикалон" || e2e_fail "Escape in the dialog does not return to the main window"
e2e_poll 10 e2e_is_active "$main" || e2e_fail "no window is active after Escape in the dialog"
tree_has "check box 'Второй звонок' \[.*'checked'" || e2e_fail "Escape switched the second alarm off"

# "Периодические звонки" closed with Alt+F4: destroyed, the main window active.
mark
e2e_key "$main" F10
heard "focus: menu item Закрыть" || e2e_fail "the menu \"Файл\" opened a third time announces nothing"
xdotool key --delay 50 Right Down
heard "focus: menu item Периодические звонки" || e2e_fail "Down in \"Настройка\" does not reach \"Периодические звонки\""
mark
xdotool key Return
form5=$(e2e_wait_window "Переодические звонки") || e2e_fail "\"Периодические звонки\" does not open from the keyboard"
heard "window:activate frame Переодические звонки" || e2e_fail "the periodic chime is not announced"
e2e_poll 10 e2e_is_active "$form5" || e2e_fail "the periodic chime is not active"
mark
xdotool key alt+F4
e2e_poll 10 e2e_unmapped "$form5" || e2e_fail "Alt+F4 leaves the periodic chime shown"
heard "window:activate frame Тикалон" || e2e_fail "Alt+F4 on the periodic chime does not return to the main window"
e2e_poll 10 e2e_is_active "$main" || e2e_fail "no window is active after Alt+F4 on the periodic chime"
check "the main window at the end"

e2e_finish "$main"
e2e_log "PASS"
