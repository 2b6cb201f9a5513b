#!/usr/bin/env bash
# Under a dark desktop theme (GTK's Adwaita dark through Qt's GTK platform
# theme) every text of the windows stays readable on their fixed light
# pictures: the clock's digits, the toolbar's captions, the labels and the
# buttons' captions, each measured on a screenshot for its contrast against
# what it stands on (WCAG's 4.5 for text). The menus, which have no picture,
# follow the theme: one of them dark shows the theme took.
# Usage: dark_theme.sh PROGRAM
source "$(dirname -- "$0")/lib.sh"
e2e_init "$1"
theme_plugin=$(find /usr/lib -path '*qt6/plugins/platformthemes/libqgtk3.so' -print -quit)
[ -n "$theme_plugin" ] || e2e_fail "no GTK platform theme for Qt 6 (package qt6-gtk-platformtheme)"
contrast="python3 $(dirname -- "$0")/tools/contrast.py"

e2e_launch QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=Adwaita:dark
main=$E2E_MAIN

# measure WINDOW NAME REGION: the contrast of the text in a region of a
# window's client area ("WxH+X+Y" in pixels); fails below 4.5.
measure() {
    local shot=$E2E_ARTIFACTS/$2.png ratio ground
    e2e_shot "$1" "$shot" || e2e_fail "cannot take a screenshot for $2"
    read -r ratio ground < <(convert "$shot" -crop "$3" +repage -depth 8 ppm:- | $contrast) \
        || e2e_fail "cannot measure $2"
    e2e_log "$2: contrast $ratio on a ground of luminance $ground"
    e2e_true "$ratio >= 4.5" || e2e_fail "$2 is hard to read under a dark theme: contrast $ratio ($shot)"
}
# twips L T W H: the region of a place given in twips.
twips() { echo "$(e2e_px "$3")x$(e2e_px "$4")+$(e2e_px "$1")+$(e2e_px "$2")"; }

# The theme took: the menu "Файл" is dark.
e2e_activate "$main" || e2e_fail "the main window does not become active"
e2e_press "$main" Form1.Button1 || e2e_fail "cannot click \"Файл\""
menu=$(e2e_wait_popup) || e2e_fail "the menu of \"Файл\" does not open"
read -r _ menu_ground < <(import -window "$menu" -depth 8 ppm:- | $contrast) || e2e_fail "cannot measure the menu"
e2e_true "$menu_ground < 0.2" || e2e_fail "the dark theme did not take: the menu's ground has luminance $menu_ground"
e2e_log "the theme is dark: the menu's ground has luminance $menu_ground"
xdotool key Escape
e2e_poll 10 e2e_no_popup || e2e_fail "Escape leaves the menu open"

measure "$main" "main-digits" "$(e2e_region Form1.Label1)"
measure "$main" "main-Файл" "$(e2e_region Form1.Button1)"
measure "$main" "main-Настройка" "$(e2e_region Form1.Button2)"

# "Время звонков", both alarms ticked so that no label is greyed.
e2e_toolbar "$main" 2 0 2 || e2e_fail "the menu \"Настройка\" does not work"
form2=$(e2e_wait_window "Время звонков") || e2e_fail "\"Время звонков\" does not open"
e2e_press_changes "$form2" Form2.Check1 || e2e_fail "the first alarm's box does not tick"
e2e_press_changes "$form2" Form2.Check2 || e2e_fail "the second alarm's box does not tick"
measure "$form2" "alarms-Первый-звонок" "$(twips 600 195 1335 255)"
measure "$form2" "alarms-Второй-звонок" "$(twips 600 1035 1335 255)"
measure "$form2" "alarms-Принять" "$(e2e_region Form2.Command2)"
measure "$form2" "alarms-Очистить" "$(twips 2040 600 1335 255)"
e2e_close "$form2"
e2e_wait_hidden "$form2" 10 || e2e_fail "the close box leaves the alarm-times dialog shown"

# "Периодические звонки", its switch on.
e2e_toolbar "$main" 2 1 2 || e2e_fail "the menu \"Настройка\" does not work"
form5=$(e2e_wait_window "Переодические звонки") || e2e_fail "\"Периодические звонки\" does not open"
e2e_press_changes "$form5" Form5.Check1 || e2e_fail "the chime's switch does not tick"
measure "$form5" "chime-Через" "$(twips 720 240 615 255)"
measure "$form5" "chime-Минуты" "$(twips 2640 120 825 255)"
measure "$form5" "chime-принять" "$(e2e_region Form5.Command1)"
measure "$form5" "chime-мелодия" "$(e2e_region Form5.Command2)"
e2e_close "$form5"
e2e_wait_hidden "$form5" 10 || e2e_fail "the close box leaves the periodic chime shown"

e2e_finish "$main"
e2e_log "PASS"
