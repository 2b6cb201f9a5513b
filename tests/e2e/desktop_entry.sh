#!/usr/bin/env bash
# Starting Тикалон from the desktop's menu brings back a clock hidden with
# "Скрыть": the menu entry (packaging/) is valid, and its Exec line, run as a
# desktop's launcher runs it (GIO's, with "tikalon" found on PATH as once
# installed), shows the running clock's main window again with the focus and
# starts no second clock.
# Usage: desktop_entry.sh PROGRAM
source "$(dirname -- "$0")/lib.sh"
e2e_init "$1"
command -v gio >/dev/null || e2e_fail "gio is not installed (package libglib2.0-bin)"
command -v desktop-file-validate >/dev/null || e2e_fail "desktop-file-validate is not installed (package desktop-file-utils)"
entry=${TIKALON_SOURCE_DIR:?}/packaging/io.github.tikalon.Tikalon.desktop
desktop-file-validate "$entry" || e2e_fail "the menu entry $entry is not valid"
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[ "${exec_line%% *}" = tikalon ] || e2e_fail "the menu entry starts \"$exec_line\", not tikalon"
e2e_bus session

# "tikalon" on PATH, as the installed program is.
mkdir -p "$E2E_WORK/bin"
ln -s "$TIKALON_BIN" "$E2E_WORK/bin/tikalon"

e2e_launch
main=$E2E_MAIN
e2e_toolbar "$main" 1 4 5 || e2e_fail "cannot choose \"Скрыть\""
e2e_wait_hidden "$main" || e2e_fail "\"Скрыть\" leaves the main window shown"
e2e_log "\"Скрыть\": the main window is hidden"

(cd "$E2E_WORK/cwd" && PATH=$E2E_WORK/bin:$PATH exec gio launch "$entry") >"$E2E_ARTIFACTS/launch.log" 2>&1 \
    || e2e_fail "gio cannot launch the menu entry: $(cat "$E2E_ARTIFACTS/launch.log")"
e2e_poll 10 e2e_mapped "$main" || e2e_fail "starting Тикалон from its menu entry does not bring the main window back"
e2e_poll 10 e2e_is_active "$main" || e2e_fail "the main window brought back is not active"
e2e_alive "$E2E_PID" || e2e_fail "the running clock ended"
# The one started from the menu hands over and ends; no second clock stays.
# clocks: the processes of this very program on this test's display (other
# builds, and other tests beside this one, may run it too).
clocks() {
    local pid program
    program=$(readlink -f "$TIKALON_BIN")
    for pid in $(pidof "$(basename "$TIKALON_BIN")"); do
        [ "$(readlink -f "/proc/$pid/exe" 2>/dev/null)" = "$program" ] || continue
        tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "DISPLAY=$DISPLAY" && echo "$pid"
    done
}
only_one() { [ "$(clocks | wc -l)" = 1 ]; }
e2e_poll 10 only_one || e2e_fail "a second clock runs: $(clocks | tr '\n' ' ')"
[ "$(xdotool search --all --onlyvisible --name '^Тикалон$' | wc -l)" = 1 ] || e2e_fail "more than one main window is shown"
e2e_log "the menu entry brought the hidden clock back, active, and no second clock runs"
e2e_finish "$main"
e2e_log "PASS"
