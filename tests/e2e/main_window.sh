#!/usr/bin/env bash
# The main window of the real program under a window manager: its place and
# size, the running clock digits, no taskbar button, and closing it through
# the window manager ends the program with status 0.
# Usage: main_window.sh PROGRAM
source "$(dirname -- "$0")/lib.sh"
e2e_init "$1"

e2e_launch
main=$E2E_MAIN
e2e_log "main window $main"

# The frame is known once the window manager has decorated the window.
e2e_poll 20 e2e_frame_extents "$main" || e2e_fail "the window manager puts no frame around the main window"
outer_at_origin() { [ "$(e2e_outer_geometry "$main" | cut -d' ' -f1-2)" = "0 0" ]; }
e2e_poll 10 outer_at_origin \
    || e2e_fail "outer top-left corner at $(e2e_outer_geometry "$main" | cut -d' ' -f1-2), not 0 0" \
        "(client $(e2e_client_geometry "$main"), frame $(e2e_frame_extents "$main"))"
read -r x y w h < <(e2e_client_geometry "$main")
[ "$w $h" = "326 121" ] || e2e_fail "client area $w x $h, not 326 x 121"
e2e_log "outer top-left 0 0, client area at $x $y, $w x $h (frame $(e2e_frame_extents "$main"))"

e2e_has_state "$main" _NET_WM_STATE_SKIP_TASKBAR \
    || e2e_fail "no _NET_WM_STATE_SKIP_TASKBAR: $(xprop -id "$main" _NET_WM_STATE)"

# The window icon at every size drawn for it, not one 32 px picture to scale.
icons=$(xprop -id "$main" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | tr '\n' ' ')
for size in 16 32 48 64; do
    grep -q "Icon ($size x $size)" <<<"$icons" || e2e_fail "no $size px window icon, only: $icons"
done
e2e_log "window icon sizes: $icons"

# The clock digits: Label1 holds dark strokes, which the background
# picture has none of, and they change as the seconds go.
label=$(e2e_region Form1.Label1)
dark_share() {
    convert "$1" -crop "$label" +repage -colorspace Gray -threshold 40% -negate -format '%[fx:mean]' info:
}
digits_shown() {
    e2e_shot "$main" "$E2E_ARTIFACTS/clock.png" && e2e_true "$(dark_share "$E2E_ARTIFACTS/clock.png") > 0.02"
}
e2e_poll 10 digits_shown \
    || e2e_fail "no clock digits in the label area (dark share $(dark_share "$E2E_ARTIFACTS/clock.png"))"
e2e_log "dark share of the label area: $(dark_share "$E2E_ARTIFACTS/clock.png")"
digits_changed() {
    e2e_shot "$main" "$E2E_ARTIFACTS/clock-later.png" || return 1
    local differ
    differ=$(compare -metric AE "$E2E_ARTIFACTS/clock.png[$label]" "$E2E_ARTIFACTS/clock-later.png[$label]" \
        null: 2>&1)
    [ "${differ%% *}" -gt 0 ] 2>/dev/null
}
e2e_poll 10 digits_changed || e2e_fail "the clock digits do not change"
e2e_true "$(dark_share "$E2E_ARTIFACTS/clock-later.png") > 0.02" || e2e_fail "the clock digits went away"
e2e_log "the digits change"

e2e_finish "$main" 1
e2e_log "closed through the window manager: ended with status 0"
