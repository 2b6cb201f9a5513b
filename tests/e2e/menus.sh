#!/usr/bin/env bash
# The toolbar menus of the real program, opened with the mouse: a screenshot
# of each open menu (UPDATE_SCREENSHOTS=1 copies them to docs/screenshots/),
# "Время звонков" and "Периодические звонки" open their windows, and
# "Закрыть" ends the program with status 0.
# Usage: menus.sh PROGRAM
source "$(dirname -- "$0")/lib.sh"
e2e_init "$1"

e2e_launch
main=$E2E_MAIN
e2e_poll 20 e2e_frame_extents "$main" || e2e_fail "the window manager puts no frame around the main window"

# open_menu N: clicks the N-th toolbar button and prints the menu's window.
open_menu() {
    e2e_press "$main" "Form1.Button$1" || return 1
    e2e_wait_popup
}

# shoot_menu MENU FILE: the main window with its open menu, from the screen's corner.
shoot_menu() {
    local mx my mw mh x y w h right bottom
    read -r mx my mw mh < <(e2e_outer_geometry "$main") || return 1
    read -r x y w h < <(e2e_client_geometry "$1") || return 1
    right=$((x + w > mx + mw ? x + w : mx + mw))
    bottom=$((y + h > my + mh ? y + h : my + mh))
    import -window root -crop "$((right + 4))x$((bottom + 4))+0+0" +repage "$2"
}

rows_of() { e2e_client_geometry "$1" | cut -d' ' -f4; }

menu=$(open_menu 1) || e2e_fail "the menu of \"Файл\" does not open"
file_height=$(rows_of "$menu")
shoot_menu "$menu" "$E2E_ARTIFACTS/menu-file.png" || e2e_fail "cannot take a screenshot of the menu \"Файл\""
e2e_log "menu \"Файл\" open ($(e2e_client_geometry "$menu")): $E2E_ARTIFACTS/menu-file.png"
xdotool key Escape
e2e_poll 10 e2e_no_popup || e2e_fail "Escape leaves the menu \"Файл\" open"
e2e_mapped "$main" || e2e_fail "the main window went away with the menu"

menu=$(open_menu 2) || e2e_fail "the menu of \"Настройка\" does not open"
settings_height=$(rows_of "$menu")
shoot_menu "$menu" "$E2E_ARTIFACTS/menu-settings.png" || e2e_fail "cannot take a screenshot of the menu \"Настройка\""
e2e_log "menu \"Настройка\" open ($(e2e_client_geometry "$menu")): $E2E_ARTIFACTS/menu-settings.png"
# Five rows (one of them empty) against two.
e2e_true "$file_height > 2 * $settings_height" \
    || e2e_fail "the menu \"Файл\" ($file_height px) is not much taller than \"Настройка\" ($settings_height px)"

if [ "${UPDATE_SCREENSHOTS:-0}" = 1 ]; then
    shots=${TIKALON_SOURCE_DIR:?}/docs/screenshots
    mkdir -p "$shots"
    cp "$E2E_ARTIFACTS/menu-file.png" "$E2E_ARTIFACTS/menu-settings.png" "$shots/"
    e2e_log "copied the screenshots to $shots"
fi

e2e_menu_choose "$menu" 0 2
e2e_wait_window "Время звонков" >/dev/null || e2e_fail "\"Время звонков\" does not open the alarm-times dialog"
e2e_poll 10 e2e_no_popup || e2e_fail "the menu stays open after \"Время звонков\""
e2e_mapped "$main" || e2e_fail "\"Время звонков\" hides the main window"
e2e_log "\"Время звонков\" opened the alarm-times dialog"

menu=$(open_menu 2) || e2e_fail "the menu of \"Настройка\" does not open again"
e2e_menu_choose "$menu" 1 2
e2e_wait_window "Переодические звонки" >/dev/null \
    || e2e_fail "\"Периодические звонки\" does not open the periodic chime window"
e2e_poll 10 e2e_no_popup || e2e_fail "the menu stays open after \"Периодические звонки\""
e2e_mapped "$main" || e2e_fail "\"Периодические звонки\" hides the main window"
e2e_log "\"Периодические звонки\" opened the periodic chime window"

menu=$(open_menu 1) || e2e_fail "the menu of \"Файл\" does not open again"
e2e_menu_choose "$menu" 0 5
e2e_expect_exit 5 "after \"Закрыть\""
e2e_log "\"Закрыть\" ended the program with status 0"
