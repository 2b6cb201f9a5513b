# Shared helpers of the end-to-end tests; each test sources this file.
# The tests drive the real program under a real X server, window manager and
# sound server of its own (tests/e2e/run.sh starts them). Every wait is a poll with a
# bound; nothing waits a fixed time for a condition.
#
# A test calls e2e_init with the program's path first. Without a display it
# is skipped (exit 77), unless TIKALON_E2E_REQUIRE=1 asks for a failure.

set -uo pipefail

E2E_SKIP=77
E2E_VOID=75
E2E_HEARTBEAT=
E2E_PID=
E2E_STATUS=
E2E_BG_PIDS=()
E2E_WORK=
E2E_ARTIFACTS=
TIKALON_BIN=

e2e_log() { printf '[%s] %s\n' "$(date +%H:%M:%S.%3N)" "$*"; }

e2e_skip() {
    if [ "${TIKALON_E2E_REQUIRE:-0}" = 1 ]; then
        e2e_log "FAIL: $* (and TIKALON_E2E_REQUIRE=1)"
        exit 1
    fi
    e2e_log "SKIP: $*"
    exit "$E2E_SKIP"
}

e2e_fail() {
    e2e_log "FAIL: $*"
    if [ -n "${DISPLAY:-}" ] && [ -n "$E2E_ARTIFACTS" ]; then
        import -window root "$E2E_ARTIFACTS/failure-screen.png" 2>/dev/null \
            && e2e_log "screen at failure: $E2E_ARTIFACTS/failure-screen.png"
    fi
    if [ -n "$E2E_ARTIFACTS" ] && [ -s "$E2E_ARTIFACTS/program.log" ]; then
        e2e_log "program output:"
        sed 's/^/    /' "$E2E_ARTIFACTS/program.log" | tail -40
    fi
    e2e_exit_void_if_clock_moved
    exit 1
}

# A heartbeat: the wall-clock time, written every 0.2 s while the test runs.
# A long gap means the machine stalled (a virtual machine frozen for a while)
# or its clock was set forward; a step back means it was set back. Either
# way the program's clock, the waits and the recording's offsets no longer
# agree, and a failure says nothing about the program.
e2e_heartbeat_start() {
    E2E_HEARTBEAT=$E2E_WORK/heartbeat
    (while :; do date +%s.%N; sleep 0.2; done) >"$E2E_HEARTBEAT" 2>/dev/null &
    E2E_BG_PIDS+=($!)
}

# Ends the test as void (tests/e2e/run.sh runs it again) when the heartbeat
# shows a gap of more than 1.5 s or a step back.
e2e_exit_void_if_clock_moved() {
    [ -s "${E2E_HEARTBEAT:-}" ] || return 0
    local gaps
    # Now is the last beat: a stall may still be going on for the heartbeat.
    gaps=$({ cat "$E2E_HEARTBEAT"; e2e_now; } | awk '
        NR > 1 { gap = $1 - last; if (NR == 2 || gap > max) max = gap; if (NR == 2 || gap < min) min = gap }
        { last = $1 } END { printf "%.3f %.3f", min, max }')
    set -- $gaps
    e2e_true "$1 < 0 || $2 > 1.5" || return 0
    e2e_log "VOID: the heartbeat's gaps ran from $1 s to $2 s (the machine stalled or its clock was set)"
    exit "$E2E_VOID"
}

# True while PID runs; a process that has ended but was not yet waited for
# does not count.
e2e_alive() {
    local state
    state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1) || return 1
    [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

# e2e_own PID: PID is still a process this test started, its child (or a
# daemon it started, gone to init). Many tests side by side and the builds
# beside them spawn processes fast enough to reuse the number of one that
# has ended within a test, and a signal must never reach that other one.
e2e_own() {
    local ppid
    ppid=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f2) || return 1
    [ "$ppid" = "$$" ] || [ "$ppid" = 1 ] || { [ -n "${E2E_TRACER:-}" ] && [ "$ppid" = "$E2E_TRACER" ]; }
}

# e2e_signal SIGNAL PID: sends SIGNAL to PID if it is still the test's own.
e2e_signal() { e2e_own "$2" && kill -"$1" "$2" 2>/dev/null; }

e2e_cleanup() {
    local pid
    if [ -n "$E2E_PID" ] && e2e_alive "$E2E_PID"; then
        e2e_signal TERM "$E2E_PID"
        e2e_poll 5 e2e_gone "$E2E_PID" || e2e_signal KILL "$E2E_PID"
    fi
    for pid in "${E2E_BG_PIDS[@]}"; do
        e2e_signal TERM "$pid"
    done
    for pid in "${E2E_BG_PIDS[@]}"; do
        wait "$pid" 2>/dev/null
    done
    [ -n "$E2E_WORK" ] && rm -rf "$E2E_WORK"
}

e2e_gone() { ! e2e_alive "$1"; }

e2e_wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

# e2e_init PROGRAM: checks the environment, makes a work folder (the
# program's current folder) and the artifact folder.
e2e_init() {
    TIKALON_BIN=${1:?program path}
    [ -n "${DISPLAY:-}" ] || e2e_skip "no DISPLAY (start tests/e2e/env.sh)"
    xdpyinfo >/dev/null 2>&1 || e2e_skip "display $DISPLAY does not answer"
    e2e_wm_running || e2e_skip "no window manager on $DISPLAY"
    [ -x "$TIKALON_BIN" ] || e2e_fail "no program at $TIKALON_BIN"
    E2E_WORK=$(mktemp -d /tmp/tikalon-e2e-test.XXXXXX)
    E2E_ARTIFACTS=${TIKALON_E2E_ARTIFACTS:-$E2E_WORK/artifacts}
    rm -rf "$E2E_ARTIFACTS"
    mkdir -p "$E2E_ARTIFACTS" "$E2E_WORK/cwd"
    trap e2e_cleanup EXIT
    e2e_heartbeat_start
    # The program runs as an ordinary X11 client, whatever the caller's Qt settings.
    export QT_QPA_PLATFORM=xcb
    unset WAYLAND_DISPLAY
    # Whatever the caller's locale (none at all, or another charset): the
    # windows' titles are matched as UTF-8, and numbers are read with a point.
    export LC_ALL=C.UTF-8
    # The program never meets a clock of the caller's session: no session bus
    # but one a test starts for itself.
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$E2E_WORK/no-session-bus
}

e2e_require_sound() {
    # A server other than the environment's is the test's own.
    [ "$E2E_SOUND" = pulseaudio ] || e2e_pulse_start "$E2E_WORK/sound"
    [ -n "${PULSE_SERVER:-}" ] || e2e_skip "no PULSE_SERVER (start tests/e2e/env.sh)"
    pactl info >/dev/null 2>&1 || e2e_skip "sound server $PULSE_SERVER does not answer"
    pactl list short sinks 2>/dev/null | grep -qw test || e2e_fail "the sound server has no sink 'test'"
}

# e2e_poll BOUND COMMAND...: runs COMMAND every 0.1 s until it succeeds;
# fails after BOUND seconds.
e2e_poll() {
    local bound=$1; shift
    local deadline
    deadline=$(e2e_now_plus "$bound")
    until "$@" >/dev/null 2>&1; do
        e2e_before "$deadline" || return 1
        sleep 0.1
    done
}

e2e_now() { date +%s.%N; }
# e2e_calc EXPRESSION: arithmetic with fractions, six decimals.
e2e_calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }
# e2e_true CONDITION: a comparison of numbers with fractions.
e2e_true() { awk "BEGIN { exit !($1) }"; }
e2e_now_plus() { e2e_calc "$(e2e_now) + $1"; }
e2e_before() { e2e_true "$(e2e_now) < $1"; }

# e2e_start_program [VAR=value...]: starts the program in the work folder
# with those variables set for it alone; E2E_PID is its process.
e2e_start_program() {
    (cd "$E2E_WORK/cwd" && exec env "$@" "$TIKALON_BIN") >>"$E2E_ARTIFACTS/program.log" 2>&1 &
    E2E_PID=$!
    e2e_log "started $TIKALON_BIN (pid $E2E_PID) in $E2E_WORK/cwd"
}

# e2e_start_traced CALLS FILE [VAR=value...]: e2e_start_program under
# strace -f, which writes the system calls CALLS (its -e trace=) with their
# real times to FILE. E2E_PID is the program's process, E2E_TRACER strace's.
E2E_TRACER=
e2e_start_traced() {
    local calls=$1 file=$2
    shift 2
    (cd "$E2E_WORK/cwd" && exec strace -f -qq -ttt --seccomp-bpf -e trace="$calls" -o "$file" \
        env "$@" "$TIKALON_BIN") >>"$E2E_ARTIFACTS/program.log" 2>&1 &
    E2E_TRACER=$!
    E2E_BG_PIDS+=("$E2E_TRACER")
    _e2e_traced() { E2E_PID=$(pgrep -P "$E2E_TRACER" | head -n 1) && [ -n "$E2E_PID" ]; }
    e2e_poll 20 _e2e_traced || { e2e_log "the program does not start under strace"; return 1; }
    _e2e_traced
    e2e_log "started $TIKALON_BIN (pid $E2E_PID) under strace (pid $E2E_TRACER) in $E2E_WORK/cwd"
}

# e2e_wait_exit BOUND: waits for the program to end; E2E_STATUS is its exit
# status (strace ends with its program's).
e2e_wait_exit() {
    e2e_poll "$1" e2e_gone "$E2E_PID" || return 1
    wait "${E2E_TRACER:-$E2E_PID}"
    E2E_STATUS=$?
    E2E_PID=
    E2E_TRACER=
}

# e2e_expect_exit BOUND WHEN: fails unless the program ends within BOUND
# seconds with status 0; WHEN says after what ("after \"Закрыть\"").
e2e_expect_exit() {
    e2e_wait_exit "$1" || e2e_fail "the program still runs $1 s $2"
    [ "$E2E_STATUS" = 0 ] || e2e_fail "the program ended with status $E2E_STATUS $2"
}

# e2e_finish ID [BOUND] [WHAT]: closes the window ID (WHAT, "its main
# window" by default) like its close box; the program must end within
# BOUND (5) seconds, with status 0.
e2e_finish() {
    e2e_close "$1"
    e2e_expect_exit "${2:-5}" "after ${3:-its main window} was closed"
}

# The program's mapped window with exactly this title, if there is one.
e2e_find_window() {
    local id
    id=$(xdotool search --all --onlyvisible --pid "$E2E_PID" --name "^$1\$" 2>/dev/null | head -n 1)
    [ -n "$id" ] && echo "$id"
}

# e2e_wait_window TITLE [BOUND]: prints the id of the program's window TITLE
# once it is mapped. Its log lines go to standard error: standard output is
# the id. A window that does not come leaves e2e_evidence in the log.
e2e_wait_window() {
    local title=$1 bound=${2:-20} id deadline
    deadline=$(e2e_now_plus "$bound")
    while ! id=$(e2e_find_window "$title"); do
        e2e_alive "$E2E_PID" || { e2e_log "the program ended while waiting for '$title'" >&2; return 1; }
        if ! e2e_before "$deadline"; then
            e2e_log "no window '$title' after ${bound} s" >&2
            e2e_evidence "no window '$title'" >&2
            return 1
        fi
        sleep 0.1
    done
    echo "$id"
}

# e2e_evidence WHAT: what the display holds and where the program's threads
# (and the window manager's) are, for a wait that failed rarely and cannot be
# run again to see why. Written whole to the artifact evidence.txt and, cut
# short, to the log; every step is bounded in time, and none can fail the test.
e2e_evidence() {
    local file=$E2E_ARTIFACTS/evidence.txt
    _e2e_evidence "$1" >"$file" 2>&1
    e2e_log "evidence ($1), whole in $file:"
    sed 's/^/    /' "$file" | head -n 300 | cut -c1-300
}

_e2e_evidence() {
    local id pid wm task
    echo "=== $1, at $(date +%T.%3N)"
    echo "=== the window manager's"
    timeout 5 xprop -root _NET_SUPPORTING_WM_CHECK _NET_CURRENT_DESKTOP _NET_NUMBER_OF_DESKTOPS \
        _NET_ACTIVE_WINDOW _NET_CLIENT_LIST
    echo "=== the search for the program's mapped windows, with its errors"
    timeout 5 xdotool search --all --onlyvisible --pid "$E2E_PID"
    echo "(status $?)"
    echo "=== the program's windows, mapped or not, and any named as the main window"
    for id in $({ timeout 5 xdotool search --all --pid "$E2E_PID"; timeout 5 xdotool search --name '^Тикалон$'; } \
        2>/dev/null | sort -u | head -n 8); do
        timeout 5 xwininfo -id "$id" | grep -E 'xwininfo:|Absolute|Width|Height|Map State|Override'
        timeout 5 xprop -id "$id" WM_NAME _NET_WM_NAME WM_CLASS WM_STATE _NET_WM_STATE _NET_WM_DESKTOP \
            WM_HINTS _NET_WM_WINDOW_TYPE WM_TRANSIENT_FOR _NET_FRAME_EXTENTS
    done
    for pid in "$E2E_PID" $(pgrep -P "$E2E_PID"); do
        e2e_alive "$pid" || continue
        echo "=== process $pid: $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | cut -c1-200)"
        for task in /proc/"$pid"/task/*; do
            echo "thread ${task##*/} $(cat "$task/comm" 2>/dev/null): state $(sed 's/.*) //' "$task/stat" 2>/dev/null \
                | cut -d' ' -f1), in $(cat "$task/wchan" 2>/dev/null)"
        done
        timeout 60 gdb -p "$pid" -batch -nx -ex 'set pagination off' -ex 'thread apply all bt 30' 2>&1 \
            | grep -E '^(Thread|#)' | head -n 150
    done
    # The desktop's window manager: run.sh starts it beside this test, its parent.
    wm=$(pgrep -x openbox -P "$(ps -o ppid= -p "$PPID" 2>/dev/null | tr -d ' ')" 2>/dev/null | head -n 1)
    if [ -n "$wm" ]; then
        echo "=== the window manager, process $wm: state $(sed 's/.*) //' "/proc/$wm/stat" | cut -d' ' -f1)"
        timeout 60 gdb -p "$wm" -batch -nx -ex 'set pagination off' -ex 'thread apply all bt 30' 2>&1 \
            | grep -E '^(Thread|#)' | head -n 60
    fi
    if [ -s "${E2E_STALL_LOG:-}" ]; then
        echo "=== the stall meter's log"
        head -n 40 "$E2E_STALL_LOG"
    fi
    # Last: long, and mostly the window manager's frames.
    echo "=== the display's windows"
    timeout 10 xwininfo -root -tree | head -n 200
}

e2e_mapped() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
e2e_unmapped() { ! e2e_mapped "$1"; }

# e2e_wait_hidden ID [BOUND]
e2e_wait_hidden() { e2e_poll "${2:-20}" e2e_unmapped "$1"; }

# e2e_client_geometry ID: "X Y WIDTH HEIGHT" of the client area on the screen.
e2e_client_geometry() {
    xwininfo -id "$1" | awk '
        /Absolute upper-left X:/ { x = $4 }
        /Absolute upper-left Y:/ { y = $4 }
        /^ *Width:/ { w = $2 }
        /^ *Height:/ { h = $2 }
        END { if (w == "") exit 1; print x, y, w, h }'
}

# e2e_frame_extents ID: "LEFT RIGHT TOP BOTTOM" of the window manager's frame.
e2e_frame_extents() {
    xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= *\([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\).*/\1 \2 \3 \4/p' | grep .
}

# e2e_outer_geometry ID: "X Y WIDTH HEIGHT" of the window with its frame.
e2e_outer_geometry() {
    local x y w h l r t b
    read -r x y w h < <(e2e_client_geometry "$1") || return 1
    read -r l r t b < <(e2e_frame_extents "$1") || return 1
    echo "$((x - l)) $((y - t)) $((w + l + r)) $((h + t + b))"
}

e2e_screen_size() { xdpyinfo | awk '/dimensions:/ { sub("x", " ", $2); print $2; exit }'; }

e2e_has_state() { xprop -id "$1" _NET_WM_STATE | grep -qw "$2"; }

# e2e_shot ID FILE: screenshot of the window's client area.
e2e_shot() { import -window "$1" "$2"; }

# e2e_click ID X Y [BUTTON]: a click at a point of the window's client area;
# E2E_CLICK_TIME is the real time just before the button went down.
E2E_CLICK_TIME=
e2e_click() {
    local x y w h
    read -r x y w h < <(e2e_client_geometry "$1") || return 1
    xdotool mousemove --sync $((x + $2)) $((y + $3)) || return 1
    E2E_CLICK_TIME=$(e2e_now)
    xdotool click "${4:-1}"
}

# e2e_click_changes ID X Y REGION: clicks a point and waits until the region
# (WxH+X+Y of the client area) looks different from before the click.
e2e_click_changes() {
    local window=$1 region=$4
    local before=$E2E_ARTIFACTS/click-before.png after=$E2E_ARTIFACTS/click-after.png
    e2e_shot "$window" "$before" || return 1
    e2e_click "$window" "$2" "$3" || return 1
    _e2e_region_changed() {
        e2e_shot "$window" "$after" || return 1
        local differ
        differ=$(compare -metric AE "$before[$region]" "$after[$region]" null: 2>&1)
        [ "${differ%% *}" -gt 0 ] 2>/dev/null
    }
    e2e_poll 10 _e2e_region_changed
}

e2e_is_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }

# e2e_activate ID: makes the window active and waits until it is.
e2e_activate() {
    local deadline
    deadline=$(e2e_now_plus 20)
    until e2e_is_active "$1"; do
        xdotool windowactivate "$1" >/dev/null 2>&1
        e2e_poll 2 e2e_is_active "$1" && break
        e2e_before "$deadline" || { e2e_log "window $1 does not become active"; return 1; }
    done
}

# e2e_key ID KEY...: keys pressed in the window (made active first).
e2e_key() {
    local id=$1; shift
    e2e_activate "$id" || return 1
    xdotool key --delay 50 "$@"
}

# e2e_type TEXT: text typed into the active window.
e2e_type() { xdotool type --delay 80 "$1"; }

# e2e_close ID: the window manager's close, like the close box.
e2e_close() { wmctrl -i -c "$1"; }

# e2e_popup: the id of the program's mapped pop-up (override-redirect) window.
e2e_popup() {
    local id
    for id in $(xdotool search --onlyvisible --pid "$E2E_PID" 2>/dev/null); do
        if xwininfo -id "$id" | grep -q 'Override Redirect State: yes'; then
            echo "$id"
            return 0
        fi
    done
    return 1
}

e2e_no_popup() { ! e2e_popup; }

# e2e_wait_popup [BOUND]: prints the id of the pop-up once it is mapped.
e2e_wait_popup() {
    local id deadline
    deadline=$(e2e_now_plus "${1:-20}")
    until id=$(e2e_popup); do
        e2e_before "$deadline" || { e2e_log "no pop-up menu"; return 1; }
        sleep 0.1
    done
    echo "$id"
}

# e2e_menu_choose POPUP INDEX COUNT: clicks the INDEX-th (0 first) of COUNT
# rows of equal height in a pop-up menu.
e2e_menu_choose() {
    local x y w h
    read -r x y w h < <(e2e_client_geometry "$1") || return 1
    xdotool mousemove --sync $((x + w / 3)) $((y + (2 * $2 + 1) * h / (2 * $3))) click 1
}

# --- the windows' places ---------------------------------------------------
# The design places every control in twips, 15 to a pixel (src/app/twips.h);
# the tests click a control in its middle, in pixels from the window's
# client origin (e2e_click adds the origin on the screen). The places are
# those of the windows' control tables (src/windows/*/*.cpp): left, top,
# width and height in twips.
declare -gA E2E_CONTROLS=(
    [Form1.Label1]="480 360 4095 1215"
    [Form1.Toolbar1]="1390 -45 3705 390"
    [Form2.Check1]="120 210 180 195"
    [Form2.Text1]="2040 120 375 375"
    [Form2.Picture1]="3600 120 1105 320"
    [Form2.Check2]="120 1050 180 195"
    [Form2.Text6]="2040 960 375 375"
    [Form2.Picture4]="3600 990 1105 320"
    [Form2.Command2]="120 1440 1695 255"
    [Form3.File1]="2880 120 1695 1845"
    [Form3.Command1]="2880 2010 1695 495"
    [Form7.File1]="2760 120 1695 1845"
    [Form7.Command1]="2760 2010 1695 495"
    [Form6.File1]="2760 120 1695 1845"
    [Form6.Command1]="2760 2010 1695 495"
    [Form5.Check1]="240 255 190 190"
    [Form5.Command1]="120 840 1455 255"
    [Form5.Command2]="1920 840 1455 255"
)
# Toolbar1's buttons, 1545 x 330 twips each, side by side from its left
# edge and 2 px below its top (src/controls/toolbar.cpp).
E2E_TOOLBAR_BUTTON=(1545 330)
E2E_TOOLBAR_BUTTON_TOP=2
# A file list's rows (src/controls/file_list.cpp): their height comes from
# the style's font, not from the design.
E2E_FILE_ROW_HEIGHT=13

# e2e_px TWIPS: pixels, rounded half away from zero as twips::px does.
e2e_px() {
    if [ "$1" -ge 0 ]; then echo $((($1 + 7) / 15)); else echo $((-((-$1 + 7) / 15))); fi
}

# e2e_rect CONTROL: "X Y WIDTH HEIGHT" in pixels of the window's client
# area; CONTROL is FormN.Name, or Form1.ButtonN for the toolbar's buttons.
e2e_rect() {
    local left top width height n
    if [[ $1 == Form1.Button* ]]; then
        n=${1#Form1.Button}
        read -r left top _ < <(e2e_rect Form1.Toolbar1)
        width=$(e2e_px "${E2E_TOOLBAR_BUTTON[0]}")
        echo "$((left + (n - 1) * width)) $((top + E2E_TOOLBAR_BUTTON_TOP)) $width $(e2e_px "${E2E_TOOLBAR_BUTTON[1]}")"
        return
    fi
    [ -n "${E2E_CONTROLS[$1]:-}" ] || { e2e_log "no place for the control $1"; return 1; }
    read -r left top width height <<<"${E2E_CONTROLS[$1]}"
    echo "$(e2e_px "$left") $(e2e_px "$top") $(e2e_px "$width") $(e2e_px "$height")"
}

# e2e_place CONTROL: "X Y", the middle of the control.
e2e_place() {
    local x y w h
    read -r x y w h < <(e2e_rect "$1") || return 1
    echo "$((x + w / 2)) $((y + h / 2))"
}

# e2e_region CONTROL: "WIDTHxHEIGHT+X+Y" of the control, for a screenshot's crop.
e2e_region() {
    local x y w h
    read -r x y w h < <(e2e_rect "$1") || return 1
    echo "${w}x${h}+${x}+${y}"
}

# e2e_file_row CHOOSER ROW: "X Y REGION" of the ROW-th (0 first) row of the
# file list of a melody chooser (Form3, Form7 or Form6): a point on its
# name and the region its selection changes.
e2e_file_row() {
    local x y w h top
    read -r x y w h < <(e2e_rect "$1.File1") || return 1
    top=$((y + 3 + E2E_FILE_ROW_HEIGHT * $2))
    echo "$((x + 38)) $((top + 6)) 100x14+$((x + 4))+$top"
}

# e2e_press ID CONTROL [BUTTON]: a click in the middle of a control.
e2e_press() {
    local place
    place=$(e2e_place "$2") || return 1
    # shellcheck disable=SC2086
    e2e_click "$1" $place ${3:-}
}

# e2e_press_changes ID CONTROL: clicks a control and waits until it looks
# different from before the click.
e2e_press_changes() {
    local place
    place=$(e2e_place "$2") || return 1
    # shellcheck disable=SC2086
    e2e_click_changes "$1" $place "$(e2e_region "$2")"
}

# --- the real windows driven -----------------------------------------------

# e2e_toolbar MAIN BUTTON INDEX COUNT: opens the menu of a toolbar button
# of the main window (1 "Файл", 2 "Настройка"), chooses the INDEX-th (0
# first) of its COUNT entries and waits for the menu to close.
e2e_toolbar() {
    local menu
    e2e_activate "$1" || return 1
    e2e_press "$1" "Form1.Button$2" || { e2e_log "cannot click the toolbar"; return 1; }
    menu=$(e2e_wait_popup) || { e2e_log "the menu of toolbar button $2 does not open"; return 1; }
    e2e_menu_choose "$menu" "$3" "$4"
    e2e_poll 10 e2e_no_popup || { e2e_log "the menu stays open"; return 1; }
}

# e2e_stop_music MAIN: "Файл" → "Стоп музыка".
e2e_stop_music() { e2e_toolbar "$1" 1 3 5; }

# e2e_pick_melody CHOOSER_WINDOW CHOOSER ROW PARENT: in the melody chooser
# (Form3, Form7 or Form6) selects the ROW-th file, presses "Принять" and
# waits for the chooser to give way to its parent window again.
e2e_pick_melody() {
    local window=$1 chooser=$2 parent=$4 x y region
    read -r x y region < <(e2e_file_row "$chooser" "$3") || return 1
    e2e_activate "$window" || return 1
    e2e_click_changes "$window" "$x" "$y" "$region" \
        || { e2e_log "clicking the melody in the file list selects nothing"; return 1; }
    e2e_press "$window" "$chooser.Command1" || return 1
    e2e_wait_hidden "$window" 10 || { e2e_log "\"Принять\" leaves the melody chooser shown"; return 1; }
    e2e_poll 20 e2e_mapped "$parent" \
        || { e2e_log "\"Принять\" in the chooser does not show its parent window again"; return 1; }
    e2e_activate "$parent" || { e2e_log "the chooser's parent window does not become active again"; return 1; }
}

# e2e_choose_melody WINDOW BUTTON CHOOSER ROW: presses the melody button
# BUTTON (a control) of WINDOW, which must give way to the chooser, and
# picks the ROW-th file there.
e2e_choose_melody() {
    local window=$1 chooser
    e2e_press "$window" "$2" || return 1
    chooser=$(e2e_wait_window "Выбор мелодии") || { e2e_log "$2 does not open the melody chooser"; return 1; }
    e2e_wait_hidden "$window" || { e2e_log "the window stays shown beside the melody chooser"; return 1; }
    e2e_pick_melody "$chooser" "$3" "$4" "$window"
}

# e2e_switch_on WINDOW CHECK TEXT: ticks a check box, which hands the focus
# to its field, and types TEXT there (each full field hands it on).
e2e_switch_on() {
    e2e_activate "$1" || return 1
    e2e_press_changes "$1" "$2" || { e2e_log "the check box $2 does not change when clicked"; return 1; }
    e2e_activate "$1" || return 1
    e2e_type "$3"
}

# e2e_set_alarms MAIN FIRST SECOND [ROW1 ROW2]: opens "Время звонков",
# switches on the alarms whose fake epoch second is given (empty: left
# off), types their times, picks their melodies (file rows, 0 by default)
# and accepts. E2E_ACCEPTED is the real time "Принять" was pressed at.
E2E_ACCEPTED=
e2e_set_alarms() {
    local main=$1 first=$2 second=$3 dialog
    e2e_toolbar "$main" 2 0 2 || { e2e_log "the menu \"Настройка\" does not work"; return 1; }
    dialog=$(e2e_wait_window "Время звонков") \
        || { e2e_log "\"Время звонков\" does not open the alarm-times dialog"; return 1; }
    if [ -n "$first" ]; then
        e2e_switch_on "$dialog" Form2.Check1 "$(date -d "@$first" +%H%M%S)" || return 1
        e2e_shot "$dialog" "$E2E_ARTIFACTS/dialog-first.png"
        e2e_choose_melody "$dialog" Form2.Picture1 Form3 "${4:-0}" || return 1
    fi
    if [ -n "$second" ]; then
        e2e_switch_on "$dialog" Form2.Check2 "$(date -d "@$second" +%H%M%S)" || return 1
        e2e_shot "$dialog" "$E2E_ARTIFACTS/dialog-second.png"
        e2e_choose_melody "$dialog" Form2.Picture4 Form7 "${5:-0}" || return 1
    fi
    e2e_activate "$dialog" || return 1
    e2e_press "$dialog" Form2.Command2 || return 1
    E2E_ACCEPTED=$E2E_CLICK_TIME
    e2e_wait_hidden "$dialog" 10 && return 0
    if e2e_find_window "Ошибка" >/dev/null; then
        e2e_log "the dialog says a field is empty"
    else
        e2e_log "\"Принять\" leaves the alarm-times dialog shown"
    fi
    return 1
}

# e2e_alarms FIRST SECOND MARGIN [ROW1 ROW2]: e2e_set_alarms in E2E_MAIN;
# fails unless that is done more than MARGIN seconds before the first (or
# the only) alarm is due.
e2e_alarms() {
    local due=${1:-$2} what=alarms ahead
    [ -n "$1" ] && [ -n "$2" ] || what=alarm
    e2e_set_alarms "$E2E_MAIN" "$1" "$2" "${4:-0}" "${5:-0}" || e2e_fail "cannot set the $what"
    ahead=$(e2e_calc "$due - $(e2e_fake_now)")
    e2e_log "$what at $(date -d "@$due" +%T)${2:+ and $(date -d "@$2" +%T)} (fake), set $ahead s ahead"
    e2e_true "$ahead > $3" || e2e_fail "setting the $what took too long: done $ahead s before the alarm was due"
}

# e2e_set_chime MAIN MINUTES ROW: "Периодические звонки": the switch on,
# the interval, the melody (file row) and "принять". E2E_ACCEPTED is the
# real time "принять" was pressed at.
e2e_set_chime() {
    local main=$1 form5
    e2e_toolbar "$main" 2 1 2 || { e2e_log "the menu \"Настройка\" does not work"; return 1; }
    form5=$(e2e_wait_window "Переодические звонки") \
        || { e2e_log "\"Периодические звонки\" does not open the periodic chime window"; return 1; }
    # "Минуты" is selected from the start.
    e2e_switch_on "$form5" Form5.Check1 "$2" || return 1
    e2e_shot "$form5" "$E2E_ARTIFACTS/chime-filled.png"
    e2e_choose_melody "$form5" Form5.Command2 Form6 "$3" || return 1
    e2e_activate "$form5" || return 1
    e2e_press "$form5" Form5.Command1 || return 1
    E2E_ACCEPTED=$E2E_CLICK_TIME
    e2e_wait_hidden "$form5" 10 || { e2e_log "\"принять\" leaves the periodic chime window shown"; return 1; }
}

# --- a wall clock of the test's own ----------------------------------------
# The program runs under libfaketime; Qt's timers run on the monotonic
# clock, which stays real.

E2E_CLOCK_OFFSET=
E2E_CLOCK_FILE=
E2E_CLOCK_ENV=()

# e2e_libfaketime: the path of libfaketime, if it is installed.
e2e_libfaketime() { compgen -G "/usr/lib/*/faketime/libfaketime.so.1" | head -n 1 | grep .; }

# e2e_seconds_until TIME: how far (whole seconds) a wall-clock time lies ahead of now.
e2e_seconds_until() { echo $(($(date -d "$1" +%s) - $(date +%s))); }

# e2e_clock OFFSET [movable]: the program started next runs on a wall clock
# of real time + OFFSET seconds (with a fraction if need be). A movable one
# is read from a file at every clock reading, so that e2e_clock_set moves
# it while the program runs.
e2e_clock() {
    local lib
    lib=$(e2e_libfaketime) || e2e_fail "libfaketime is not installed (package libfaketime)"
    if [ "${2:-}" = movable ]; then
        E2E_CLOCK_FILE=$E2E_WORK/clock
        e2e_clock_set "$1"
        E2E_CLOCK_ENV=(LD_PRELOAD="$lib" FAKETIME_TIMESTAMP_FILE="$E2E_CLOCK_FILE" FAKETIME_NO_CACHE=1)
    else
        E2E_CLOCK_FILE=
        E2E_CLOCK_OFFSET=$1
        E2E_CLOCK_ENV=(LD_PRELOAD="$lib" FAKETIME="$(_e2e_faketime_offset "$1")")
    fi
    # A melody must end, repeat and resume: GStreamer needs the real monotonic clock for that.
    E2E_CLOCK_ENV+=(FAKETIME_DONT_FAKE_MONOTONIC=1)
}

_e2e_faketime_offset() { if e2e_true "$1 < 0"; then echo "$1"; else echo "+$1"; fi; }

# e2e_clock_set OFFSET: the movable clock is real time + OFFSET seconds from now on.
e2e_clock_set() {
    [ -n "$E2E_CLOCK_FILE" ] || e2e_fail "the clock is not movable (e2e_clock OFFSET movable)"
    E2E_CLOCK_OFFSET=$1
    # Written whole at once, so that no reading sees half a line.
    _e2e_faketime_offset "$1" >"$E2E_CLOCK_FILE.new" && mv -f "$E2E_CLOCK_FILE.new" "$E2E_CLOCK_FILE"
}

# e2e_launch [VAR=value...]: starts the program, on the clock of e2e_clock
# if one was set (later variables win, so LD_PRELOAD may name more
# libraries), and waits for its main window, E2E_MAIN.
E2E_MAIN=
e2e_launch() {
    e2e_start_program "${E2E_CLOCK_ENV[@]}" "$@"
    e2e_wait_main
}

# e2e_wait_main: E2E_MAIN is the program's main window once it is mapped.
e2e_wait_main() { E2E_MAIN=$(e2e_wait_window "Тикалон") || e2e_fail "the main window does not appear"; }

# e2e_fake_now: the program's wall clock now, in seconds with fractions.
e2e_fake_now() { e2e_calc "$(e2e_now) + $E2E_CLOCK_OFFSET"; }

# e2e_fake_second LEAD: a whole fake second at least LEAD seconds ahead.
e2e_fake_second() { printf '%.0f' "$(e2e_calc "$(e2e_fake_now) + $1 + 0.5")"; }

# e2e_real_time FAKE: the real time at which the program's clock shows FAKE.
e2e_real_time() { e2e_calc "$1 - $E2E_CLOCK_OFFSET"; }

# e2e_reached TIME: that real time has come.
e2e_reached() { ! e2e_before "$1"; }

# --- a listener of the test's own ------------------------------------------

E2E_PORT=
E2E_CONNECTIONS=

# e2e_listener: a TCP listener on 127.0.0.1 (tools/listener.py) at port
# E2E_PORT, logging every connection to E2E_CONNECTIONS, so that a test
# sees whether the program goes to the network.
e2e_listener() {
    command -v python3 >/dev/null || e2e_fail "no python3 (scripts/install-deps.sh test)"
    E2E_CONNECTIONS=$E2E_ARTIFACTS/connections.log
    : >"$E2E_CONNECTIONS"
    python3 "$(dirname -- "${BASH_SOURCE[0]}")/tools/listener.py" "$E2E_WORK/port" "$E2E_CONNECTIONS" &
    E2E_BG_PIDS+=($!)
    e2e_poll 10 test -s "$E2E_WORK/port" || e2e_fail "the listener does not start"
    E2E_PORT=$(cat "$E2E_WORK/port")
}

# --- a sound server of the test's own --------------------------------------
# A test that kills, holds or restarts its server starts one of its own,
# which it controls whole (the desktop's is started and stopped by run.sh).
# TIKALON_E2E_SOUND picks which: pulseaudio (the default) or pipewire
# (pipewire, wireplumber and pipewire-pulse on a private session bus).

E2E_SOUND=${TIKALON_E2E_SOUND:-pulseaudio}
E2E_PULSE_PID=
E2E_PULSE_PIDS=()
E2E_PULSE_DIR=

e2e_pulse_answers() { pactl info; }

# e2e_require_server: the server that TIKALON_E2E_SOUND picks is there.
e2e_require_server() {
    case "$E2E_SOUND" in
        pulseaudio) command -v pulseaudio >/dev/null || e2e_skip "no pulseaudio" ;;
        pipewire)
            local tool
            for tool in pipewire wireplumber pipewire-pulse dbus-daemon; do
                command -v "$tool" >/dev/null || e2e_fail "no $tool (scripts/install-deps.sh test)"
            done
            ;;
        *) e2e_fail "unknown sound server TIKALON_E2E_SOUND=$E2E_SOUND" ;;
    esac
}

# e2e_pulse_start DIR: starts a server with a null sink "test" whose files
# are in DIR (again after e2e_pulse_kill); points PULSE_SERVER at its
# socket. E2E_PULSE_PID is the process the program talks to.
e2e_pulse_start() {
    E2E_PULSE_DIR=$1
    e2e_require_server
    mkdir -p -m 700 "$E2E_PULSE_DIR/home" "$E2E_PULSE_DIR/run"
    printf 'autospawn = no\n' >"$E2E_PULSE_DIR/client.conf"
    export PULSE_CLIENTCONFIG=$E2E_PULSE_DIR/client.conf PULSE_SINK=test
    E2E_PULSE_PIDS=()
    if [ "$E2E_SOUND" = pipewire ]; then
        e2e_pipewire_start
    else
        rm -f "$E2E_PULSE_DIR/pulse.sock"
        export PULSE_SERVER=unix:$E2E_PULSE_DIR/pulse.sock
        HOME=$E2E_PULSE_DIR/home XDG_CONFIG_HOME=$E2E_PULSE_DIR/home XDG_RUNTIME_DIR=$E2E_PULSE_DIR \
            pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
            -L "module-native-protocol-unix auth-anonymous=1 socket=$E2E_PULSE_DIR/pulse.sock" \
            -L "module-null-sink sink_name=test rate=44100 channels=2" -L module-always-sink \
            >>"$E2E_ARTIFACTS/pulseaudio.log" 2>&1 &
        E2E_PULSE_PID=$!
        E2E_PULSE_PIDS=("$E2E_PULSE_PID")
        E2E_BG_PIDS+=("$E2E_PULSE_PID")
        e2e_poll 20 e2e_pulse_answers || e2e_fail "the test's own sound server does not start"
    fi
    e2e_log "sound server $E2E_SOUND (${E2E_PULSE_PIDS[*]}) at $PULSE_SERVER"
}

# PipeWire as a desktop runs it, without a user session manager: the
# daemon, its session manager, then its PulseAudio server, each once the
# one before answers. The session bus stays across a restart.
e2e_pipewire_start() {
    local run=$E2E_PULSE_DIR/run bus
    export PULSE_SERVER=unix:$run/pulse/native
    if [ -z "${E2E_PIPEWIRE_BUS:-}" ]; then
        bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1) || e2e_fail "no session bus for PipeWire"
        E2E_PIPEWIRE_BUS=$(sed -n 1p <<<"$bus")
        E2E_BG_PIDS+=("$(sed -n 2p <<<"$bus")")
    fi
    local -a environment=(env -u PULSE_SERVER HOME="$E2E_PULSE_DIR/home" XDG_CONFIG_HOME="$E2E_PULSE_DIR/home"
        XDG_RUNTIME_DIR="$run" DBUS_SESSION_BUS_ADDRESS="$E2E_PIPEWIRE_BUS")
    # A process held (SIGSTOP) in the test's process group is sent SIGHUP
    # when the group is left orphaned; PipeWire's would end of it.
    local -a daemon=("${environment[@]}" nohup)
    # The null sink is the daemon's own, there before any client connects
    # (one loaded through pipewire-pulse can wait behind a client's stream).
    mkdir -p "$E2E_PULSE_DIR/home/pipewire/pipewire.conf.d"
    cat >"$E2E_PULSE_DIR/home/pipewire/pipewire.conf.d/test-sink.conf" <<'SINK'
context.objects = [
    { factory = adapter
      args = { factory.name = support.null-audio-sink node.name = test media.class = Audio/Sink
               audio.position = [ FL FR ] audio.rate = 44100 monitor.channel-volumes = true } }
]
SINK
    # A socket left by a daemon killed would pass for the new one's.
    rm -f "$run/pipewire-0"
    "${daemon[@]}" pipewire >>"$E2E_ARTIFACTS/pipewire.log" 2>&1 &
    E2E_PULSE_PIDS+=($!)
    E2E_BG_PIDS+=($!)
    e2e_poll 20 test -S "$run/pipewire-0" || e2e_fail "pipewire does not start"
    "${daemon[@]}" wireplumber >>"$E2E_ARTIFACTS/wireplumber.log" 2>&1 &
    E2E_PULSE_PIDS+=($!)
    E2E_BG_PIDS+=($!)
    # The session manager has taken the sink as the default one: streams
    # are linked from now on.
    e2e_poll 20 "${environment[@]}" wpctl inspect @DEFAULT_AUDIO_SINK@ \
        || e2e_fail "wireplumber does not take the sink 'test'"
    "${daemon[@]}" pipewire-pulse >>"$E2E_ARTIFACTS/pipewire-pulse.log" 2>&1 &
    E2E_PULSE_PID=$!
    E2E_PULSE_PIDS+=("$E2E_PULSE_PID")
    E2E_BG_PIDS+=("$E2E_PULSE_PID")
    e2e_poll 20 e2e_pulse_answers || e2e_fail "pipewire-pulse does not answer"
    e2e_poll 20 e2e_pulse_has_test || e2e_fail "pipewire-pulse has no sink 'test'"
}

e2e_pulse_has_test() { pactl list short sinks | grep -qw test; }

# e2e_pulse_playing PID...: the server plays a stream of one of those
# processes (one not corked): its sound reaches the sink from now on.
e2e_pulse_playing() {
    LC_ALL=C timeout 2 pactl list sink-inputs 2>/dev/null | awk -v pids=" $* " '
        /^Sink Input #/ { corked = "" }
        /^[ \t]*Corked:/ { corked = $2 }
        /application.process.id = / { pid = $3; gsub(/"/, "", pid) }
        /application.process.id = / && index(pids, " " pid " ") && corked == "no" { found = 1 }
        END { exit !found }'
}

# e2e_pulse_heard_after SINCE BOUND: E2E_HEARD is the time at which a stream
# of the program plays, polled every 20 ms, waited for at most BOUND s;
# E2E_HEARD_DELAY is how long after SINCE that was.
e2e_pulse_heard_after() {
    local deadline
    deadline=$(e2e_now_plus "$2")
    # The program's sound comes from its player's process.
    until e2e_pulse_playing "$E2E_PID" $(pgrep -P "$E2E_PID"); do
        e2e_before "$deadline" || return 1
        sleep 0.02
    done
    E2E_HEARD=$(e2e_now)
    E2E_HEARD_DELAY=$(e2e_calc "$E2E_HEARD - $1")
}

# e2e_pulse_kill: kills the test's server at once, as a crash would.
e2e_pulse_kill() {
    local pid
    for pid in "${E2E_PULSE_PIDS[@]}"; do
        e2e_signal KILL "$pid"
    done
    for pid in "${E2E_PULSE_PIDS[@]}"; do
        wait "$pid" 2>/dev/null
    done
    e2e_log "sound server ${E2E_PULSE_PIDS[*]} killed"
    E2E_PULSE_PID=
    E2E_PULSE_PIDS=()
}

# e2e_pulse_hold, e2e_pulse_go_on: the server the program talks to stops
# answering (SIGSTOP), then goes on (on PipeWire, its PulseAudio server).
e2e_pulse_hold() { kill -STOP "$E2E_PULSE_PID"; }
e2e_pulse_go_on() { kill -CONT "$E2E_PULSE_PID" 2>/dev/null; }

# --- sound -----------------------------------------------------------------

E2E_RATE=44100
E2E_FRAME_BYTES=4 # 16-bit stereo
E2E_RECORDING=
E2E_REC_START=
E2E_REC_PID=

# The fixture melody: a 660 Hz tone at -6 dB, unlike the player's own
# fallback tone (880 Hz beeps), so that what is heard tells which one plays.
E2E_TONE_HZ=660
E2E_FALLBACK_HZ=880

# e2e_tone FILE SECONDS [HZ]: a melody as a WAV file, 16-bit stereo at
# 44.1 kHz: a sine of HZ (the fixture's 660 by default) at -6 dB.
e2e_tone() { sox -q -n -r 44100 -c 2 -b 16 "$1" synth "$2" sine "${3:-$E2E_TONE_HZ}" vol -6dB; }

e2e_rec_bytes() { stat -c %s "$E2E_RECORDING" 2>/dev/null || echo 0; }
e2e_recording_begun() { [ "$(e2e_rec_bytes)" -gt 0 ]; }
# e2e_rec_seconds: how long the recording is so far.
e2e_rec_seconds() { e2e_calc "$(e2e_rec_bytes) / ($E2E_RATE * $E2E_FRAME_BYTES)"; }
# e2e_recorded_past OFFSET: the recording reaches that offset.
e2e_recorded_past() { e2e_true "$(e2e_rec_seconds) > $1"; }

# e2e_record_start: keeps a silent stream playing into the sink, so that the
# monitor delivers samples all the time and an offset into the recording is
# real time since it began, and records the sink's monitor to a raw file.
# E2E_REC_START is the real time of the recording's first sample.
# PipeWire's streams break up below its quantum (1024 frames, 23 ms): its
# recording is taken with more latency, which only makes delays seem longer.
e2e_record_start() {
    E2E_RECORDING=$E2E_ARTIFACTS/recording.raw
    local latency=10
    [ "$E2E_SOUND" = pipewire ] && latency=100
    pacat --playback --device=test --raw --format=s16le --rate=$E2E_RATE --channels=2 \
        --latency-msec=$latency --client-name=tikalon-e2e-silence </dev/zero &
    E2E_BG_PIDS+=($!)
    local launched
    launched=$(e2e_now)
    parecord --device=test.monitor --raw --format=s16le --rate=$E2E_RATE --channels=2 \
        --latency-msec=$latency --client-name=tikalon-e2e-recorder "$E2E_RECORDING" &
    E2E_REC_PID=$!
    E2E_BG_PIDS+=($E2E_REC_PID)
    # The first sample's time: the data on disk never runs ahead of real time,
    # so (now - recorded duration) bounds it from above; the least bound over
    # a second of samples is the estimate.
    local bytes now bound best= deadline
    e2e_poll 20 e2e_recording_begun || e2e_fail "the recorder delivers nothing"
    deadline=$(e2e_now_plus 1)
    while e2e_before "$deadline"; do
        bytes=$(e2e_rec_bytes)
        now=$(e2e_now)
        bound=$(e2e_calc "$now - $bytes / ($E2E_RATE * $E2E_FRAME_BYTES)")
        if [ -z "$best" ] || e2e_true "$bound < $best"; then best=$bound; fi
        sleep 0.02
    done
    E2E_REC_START=$best
    e2e_log "recording from $(e2e_calc "$E2E_REC_START - $launched") s after the recorder was launched"
}

e2e_record_stop() {
    [ -n "$E2E_REC_PID" ] || return 0
    kill -INT "$E2E_REC_PID" 2>/dev/null
    wait "$E2E_REC_PID" 2>/dev/null
    E2E_REC_PID=
}

# e2e_offset REALTIME: the offset into the recording of a real time.
e2e_offset() { e2e_calc "$1 - $E2E_REC_START"; }

e2e_sox_in() { sox -q -t raw -r $E2E_RATE -e signed -b 16 -c 2 "$E2E_RECORDING" "$@"; }

# e2e_peak FROM TO: the largest sample (0..1) between two offsets.
e2e_peak() {
    local from=$1 to=$2
    e2e_true "$from < 0" && from=0
    e2e_sox_in -n trim "$from" "=$to" stat 2>&1 | awk '/Maximum amplitude/ { print $3 }'
}

# How well a real time is placed in the recording: the recording's start is
# estimated from how fast its samples come (e2e_record_start), which has
# been seen 0.075 s off.
E2E_REC_SLACK=0.15

# e2e_expect_quiet_before AT WHAT: nothing sounds in the recording before
# the offset AT, less that slack: a sound that begins just after AT cannot
# be told from one just before it. (The player's own tests show that what
# it makes ready never sounds before it is handed.)
e2e_expect_quiet_before() {
    local before
    before=$(e2e_peak 0 "$(e2e_calc "$1 - $E2E_REC_SLACK")")
    e2e_log "loudest sample before $2: $before"
    e2e_true "$before < 0.01" || e2e_fail "sound before $2 (peak $before)"
}

# e2e_recording_quiet: the last 0.2 s recorded hold no sound.
e2e_recording_quiet() {
    local end
    end=$(e2e_rec_seconds)
    e2e_true "$end > 0.2" && e2e_true "$(e2e_peak "$(e2e_calc "$end - 0.2")" "$end") < 0.01"
}

# e2e_record_until OFFSET BOUND: waits at most BOUND seconds for the
# recording to reach OFFSET.
e2e_record_until() { e2e_poll "$2" e2e_recorded_past "$1" || e2e_fail "the recording stalls"; }

# e2e_frequency FROM TO: the frequency (Hz) of the left channel between
# two offsets of the recording, from the median time between its upward
# zero crossings: a dropout of a busy machine tells nothing about which
# melody plays. Nothing printed if nothing sounds.
e2e_frequency() {
    e2e_sox_in -t dat - trim "$1" "=$2" remix 1 2>/dev/null | awk -v rate=$E2E_RATE '
        /^;/ { next }
        {
            if (started && previous < 0 && $2 >= 0) {
                if (last != "") { hist[n - last]++; count++ }
                last = n
            }
            previous = $2; started = 1; n++
        }
        END {
            if (count == 0) exit
            for (period = 1; seen < count / 2; period++) seen += hist[period]
            median = period - 1
            printf "%.0f\n", rate / median
        }'
}

# e2e_near HZ WANTED: within 5 % of the wanted frequency.
e2e_near() { [ -n "$1" ] && e2e_true "$1 > $2 * 0.95 && $1 < $2 * 1.05"; }

# e2e_check_melody ONSET: fails unless the fixture melody sounds from ONSET on.
e2e_check_melody() {
    local peak hz
    peak=$(e2e_peak "$1" "$(e2e_calc "$1 + 1")")
    hz=$(e2e_frequency "$(e2e_calc "$1 + 0.05")" "$(e2e_calc "$1 + 1")")
    e2e_log "after the onset: peak $peak, about $hz Hz"
    e2e_true "$peak > 0.3" || e2e_fail "the melody is too quiet (peak $peak, the file's is 0.5)"
    e2e_near "$hz" "$E2E_TONE_HZ" || e2e_fail "what sounds is not the chosen melody ($hz Hz, the file's is $E2E_TONE_HZ Hz)"
}

# e2e_expect_onset WHAT SINCE AT TO LATE [EARLIEST]: E2E_ONSET is the first
# sound between offsets AT and TO (empty: the recording's end), E2E_DELAY s
# after AT. Fails unless there is one, at most LATE s after AT and, with
# EARLIEST, at least EARLIEST s after it. WHAT names the sound ("the
# alarm"), SINCE the moment at AT ("its second").
E2E_ONSET=
E2E_DELAY=
e2e_expect_onset() {
    local what=$1 since=$2 at=$3 to=$4 late=$5 earliest=${6:-}
    E2E_ONSET=$(e2e_onset "$at" "$to")
    [ -n "$E2E_ONSET" ] || e2e_fail "$what is not heard after $since"
    E2E_DELAY=$(e2e_calc "$E2E_ONSET - $at")
    e2e_log "$what sounded $E2E_DELAY s after $since"
    e2e_true "$E2E_DELAY <= $late" || e2e_fail "$what sounded $E2E_DELAY s after $since, more than $late s"
    [ -z "$earliest" ] || e2e_true "$E2E_DELAY >= $earliest" \
        || e2e_fail "$what sounded $E2E_DELAY s after $since, less than $earliest s"
}

# e2e_expect_hz WHAT FROM TO HZ [WHOSE]: fails unless the sound between two
# offsets is within 5 % of HZ, WHOSE frequency ("its melody's").
e2e_expect_hz() {
    local hz whose="its melody's"
    [ -z "${5:-}" ] || whose=$5
    hz=$(e2e_frequency "$2" "$3")
    e2e_log "$1 plays about $hz Hz"
    e2e_near "$hz" "$4" || e2e_fail "$1 plays $hz Hz, not $whose $4 Hz"
}

# e2e_expect_tone WHAT ONSET HZ: a melody of HZ sounds from 0.2 to 1.2 s after ONSET.
e2e_expect_tone() { e2e_expect_hz "$1" "$(e2e_calc "$2 + 0.2")" "$(e2e_calc "$2 + 1.2")" "$3"; }

# e2e_expect_alarm WHAT AT HZ BOUND: the recording, running since before AT
# (an alarm's second, as an offset), taken to 3 s past AT within BOUND s and
# stopped; the alarm sounds within 1 s of AT, a melody of HZ.
e2e_expect_alarm() {
    e2e_record_until "$(e2e_calc "$2 + 3")" "$4"
    e2e_record_stop
    e2e_expect_onset "$1" "its second" "$2" "$(e2e_calc "$2 + 3")" 1
    e2e_expect_tone "$1" "$E2E_ONSET" "$3"
}

# e2e_expect_fallback WHAT ONSET: the fallback tone's first beep (0.1 s of
# 880 Hz) sounds from ONSET on.
e2e_expect_fallback() {
    e2e_expect_hz "$1" "$(e2e_calc "$2 + 0.01")" "$(e2e_calc "$2 + 0.09")" "$E2E_FALLBACK_HZ" "the fallback tone's"
}

# e2e_onset FROM [TO]: the offset of the first sound between two offsets of
# the recording (TO: its end), nothing printed if there is none: where the
# first 1 ms above 1 % begins.
e2e_onset() {
    local from=$1 to=${2:-} rest left
    e2e_true "$from < 0" && from=0
    rest=$E2E_WORK/rest.raw
    e2e_sox_in -t raw "$rest" trim "$from" ${to:+"=$to"} silence 1 0.001 1% 2>/dev/null
    left=$(stat -c %s "$rest" 2>/dev/null || echo 0)
    rm -f "$rest"
    [ "$left" -gt 0 ] || return 0
    e2e_calc "${to:-$(e2e_rec_seconds)} - $left / ($E2E_RATE * $E2E_FRAME_BYTES)"
}

# --- the window thread's stalls (tests/e2e/tools/stall_meter.cpp) ----------

E2E_STALL_LOG=
E2E_STALL_ENV=()
# Stalls shorter than this (ms) are not logged.
E2E_STALL_MIN_MS=5

# e2e_stall_env [PRELOAD]: E2E_STALL_ENV holds the variables that load the
# stall meter into the program (before PRELOAD, e.g. libfaketime), for
# e2e_start_program or fault_start_program: ... "${E2E_STALL_ENV[@]}".
e2e_stall_env() {
    local meter=${TIKALON_STALL_METER:-}
    [ -n "$meter" ] && [ -f "$meter" ] || e2e_fail "no stall meter (TIKALON_STALL_METER=$meter; ctest sets it)"
    E2E_STALL_LOG=$E2E_ARTIFACTS/stalls.log
    rm -f "$E2E_STALL_LOG"
    E2E_STALL_ENV=(LD_PRELOAD="$meter${1:+ $1}" TIKALON_STALL_LOG="$E2E_STALL_LOG" TIKALON_STALL_MIN_MS=$E2E_STALL_MIN_MS)
}

# e2e_stall_max FROM TO [late]: "MS START" of the longest stall of the window
# thread that overlaps the real times FROM..TO (epoch seconds), "0 -" if none
# of the logged ones (E2E_STALL_MIN_MS and more) does. With "late": of the
# longest late wake-up of its event loop instead (the thread could not run).
e2e_stall_max() {
    awk -v from="$1" -v to="$2" -v kind="${3:-stall}" '
        $1 == kind && $2 <= to && $2 + $3 / 1000 >= from && $3 > max { max = $3; at = $2 }
        END { if (max) printf "%.0f %.3f\n", max, at; else print "0 -" }' "$E2E_STALL_LOG" 2>/dev/null || echo "0 -"
}

# e2e_stall_report FROM TO NAME: logs the longest stall between two real
# times and keeps it in the artifact NAME-stall-ms.
e2e_stall_report() {
    local ms at
    read -r ms at < <(e2e_stall_max "$1" "$2")
    local when=
    [ "$at" = - ] || when=" from $(date -d "@${at%.*}" +%T)"
    e2e_log "longest stall of the window thread ($3): $ms ms$when"
    echo "$ms" >"$E2E_ARTIFACTS/$3-stall-ms"
}

# --- the melody player's process --------------------------------------------

# e2e_player_pid: the program's melody player process, if one runs.
e2e_player_pid() { pgrep -P "$E2E_PID" -x tikalon-player | head -n 1 | grep .; }

# e2e_cpu_ms PID...: the processor time those processes have used, in ms.
e2e_cpu_ms() {
    local pid ticks=0 hz
    hz=$(getconf CLK_TCK)
    for pid in "$@"; do
        [ -r "/proc/$pid/stat" ] || continue
        ticks=$((ticks + $(sed 's/.*) //' "/proc/$pid/stat" | awk '{ print $12 + $13 }')))
    done
    echo $((ticks * 1000 / hz))
}

# e2e_program_cpu_percent SECONDS: how much of one processor the program and
# its player used together over the next SECONDS.
e2e_program_cpu_percent() {
    local pids from to started
    pids=("$E2E_PID" $(pgrep -P "$E2E_PID"))
    started=$(e2e_now)
    from=$(e2e_cpu_ms "${pids[@]}")
    sleep "$1"
    to=$(e2e_cpu_ms "${pids[@]}")
    e2e_calc "($to - $from) / 10 / ($(e2e_now) - $started)"
}

# e2e_quiet_processor PERCENT: the program and its player use less than
# PERCENT of a processor over a second; E2E_CPU is what they used.
E2E_CPU=
e2e_quiet_processor() {
    E2E_CPU=$(e2e_program_cpu_percent 1)
    e2e_true "$E2E_CPU < $1"
}

# e2e_return_after OFFSET: the offset of the first sound that follows a
# silence (10 ms under 1 %) after OFFSET in the recording, nothing if none:
# the melody coming back after it was cut off.
e2e_return_after() {
    e2e_sox_in -t dat - trim "$1" remix 1 2>/dev/null | awk -v from="$1" -v rate="$E2E_RATE" '
        /^;/ { next }
        {
            n++; a = $2 < 0 ? -$2 : $2
            if (a > peak) peak = a
            if (n % (rate / 100) == 0) {
                if (!silent && peak < 0.01) silent = 1
                else if (silent && peak >= 0.01) { printf "%.3f\n", from + (n - rate / 100) / rate; exit }
                peak = 0
            }
        }'
}

# --- the display's bell ------------------------------------------------------

E2E_BELLS=

# e2e_bells_start: an XKB bell watcher that writes the time of each of the
# display's bells to E2E_BELLS.
e2e_bells_start() {
    command -v xkbevd >/dev/null || e2e_fail "xkbevd is not installed (package x11-xkb-utils)"
    E2E_BELLS=$E2E_ARTIFACTS/bells.log
    : >"$E2E_BELLS"
    printf 'Bell() shell "date +%%s.%%N >>%s"\n' "$E2E_BELLS" >"$E2E_WORK/xkbevd.cf"
    xkbevd -cfg "$E2E_WORK/xkbevd.cf" >"$E2E_ARTIFACTS/xkbevd.log" 2>&1 &
    E2E_BG_PIDS+=($!)
}

# e2e_bells_since FROM: how many bells rang since that time; xkbevd may log
# one bell more than once within a few milliseconds.
e2e_bells_since() {
    awk -v from="$1" '$1 >= from && $1 > last + 0.1 { n++; last = $1 } END { print n + 0 }' "$E2E_BELLS"
}

# e2e_first_bell FROM: the time of the first bell since FROM, or nothing.
e2e_first_bell() { awk -v from="$1" '$1 >= from { print; exit }' "$E2E_BELLS"; }

# --- buses of the test's own, a desktop's notifications --------------------

E2E_BUS=
E2E_SYSTEM_BUS=
E2E_SERVER_PID=

# e2e_bus session|system: a bus of the test's own of that kind, its address
# in E2E_BUS (session) or E2E_SYSTEM_BUS (system), with no services to start
# on demand, so that no daemon of the machine answers in a stand-in's place.
# A session bus lets the test watch every call; a system bus answers only
# what its policy allows, so it allows what the stand-ins need. For a
# session bus the caller's own is forgotten.
e2e_bus() {
    local kind=$1 policy address pid
    command -v dbus-daemon >/dev/null || e2e_fail "dbus-daemon is not installed (package dbus-daemon)"
    case $kind in
        session)
            unset DBUS_SESSION_BUS_ADDRESS
            policy='<allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>' ;;
        system)
            policy='<allow send_destination="*"/>
    <allow own="*"/>
    <allow user="*"/>
    <allow receive_sender="*"/>
    <allow send_requested_reply="true"/>
    <allow receive_requested_reply="true"/>' ;;
        *) e2e_fail "e2e_bus: no bus of the kind '$kind'" ;;
    esac
    mkdir -p "$E2E_WORK/bus-$kind"
    cat >"$E2E_WORK/bus-$kind.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>$kind</type>
  <listen>unix:dir=$E2E_WORK/bus-$kind</listen>
  <policy context="default">
    $policy
  </policy>
</busconfig>
CONF
    { read -r address; read -r pid; } < <(dbus-daemon --config-file="$E2E_WORK/bus-$kind.conf" --fork \
        --print-address=1 --print-pid=1) || e2e_fail "the $kind bus does not start"
    E2E_BG_PIDS+=("$pid")
    if [ "$kind" = session ]; then E2E_BUS=$address; else E2E_SYSTEM_BUS=$address; fi
    e2e_log "$kind bus $address (pid $pid)"
}

# e2e_notification_server LOG [ARGS...]: the test's notification server
# (TIKALON_NOTIFICATION_SERVER; tests/e2e/notification_server.cpp) on
# E2E_BUS, one line per call in LOG, E2E_SERVER_PID once it is ready.
e2e_notification_server() {
    local log=$1; shift
    [ -x "${TIKALON_NOTIFICATION_SERVER:-}" ] \
        || e2e_fail "no notification server at '${TIKALON_NOTIFICATION_SERVER:-}' (TIKALON_NOTIFICATION_SERVER)"
    DBUS_SESSION_BUS_ADDRESS=$E2E_BUS "$TIKALON_NOTIFICATION_SERVER" "$@" >"$log" 2>&1 &
    E2E_SERVER_PID=$!
    E2E_BG_PIDS+=("$E2E_SERVER_PID")
    e2e_poll 20 grep -q ' ready$' "$log" || e2e_fail "the notification server does not start: $(cat "$log")"
}

# --- shares that stop answering (tools/hung_share.py) -----------------------

E2E_SHARES=()
E2E_SHARE_PIDS=()

# e2e_private_mounts ARGS...: runs the calling script again, with ARGS, in a
# mount namespace of its own, so that the shares it mounts are seen by it and
# its program alone: a share that never answers would hold every other
# program on the machine that asks all mounted volumes. Skips where that
# cannot be done (it needs root). Call it first.
e2e_private_mounts() {
    [ "${E2E_PRIVATE_MOUNTS:-}" = 1 ] && return 0
    [ "$(id -u)" = 0 ] || e2e_skip "shares of the test's own need root (a mount namespace and FUSE)"
    unshare --mount --propagation private true 2>/dev/null || e2e_skip "no mount namespace of the test's own here (unshare)"
    E2E_PRIVATE_MOUNTS=1 exec unshare --mount --propagation private bash "$0" "$@"
}

# e2e_require_fuse: skips unless the test can mount FUSE file systems of its
# own (/dev/fuse, in a namespace of e2e_private_mounts); fails when the tools
# for it are missing.
e2e_require_fuse() {
    [ -c /dev/fuse ] || e2e_skip "no /dev/fuse here: no FUSE mounts of the test's own"
    [ "${E2E_PRIVATE_MOUNTS:-}" = 1 ] || e2e_fail "shares are mounted only in a namespace of e2e_private_mounts"
    command -v fusermount3 >/dev/null || e2e_fail "no fusermount3 (scripts/install-deps.sh test)"
    /usr/bin/python3 -c 'import fusepy' 2>/dev/null \
        || e2e_fail "no python3-fusepy for /usr/bin/python3 (scripts/install-deps.sh test)"
}

# e2e_hung_share MOUNTPOINT HANG [NAME=SOURCE...]: mounts a share there whose
# HANG requests (read, readdir or statfs) never answer, serving those files;
# it is unmounted when the test ends, also on failure.
e2e_hung_share() {
    local mount=$1 hang=$2 ready file
    shift 2
    local files=()
    for file in "$@"; do files+=(--file "$file"); done
    ready=$E2E_WORK/share-ready.${#E2E_SHARES[@]}
    mkdir -p "$mount"
    /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/tools/hung_share.py" "$mount" --hang "$hang" \
        "${files[@]}" --ready "$ready" >>"$E2E_ARTIFACTS/shares.log" 2>&1 &
    E2E_BG_PIDS+=($!)
    E2E_SHARE_PIDS+=($!)
    E2E_SHARES+=("$mount")
    # Unmounted first: a reader stuck in it is let go, and nothing is removed through it.
    trap '_e2e_unmount_shares; e2e_cleanup' EXIT
    e2e_poll 20 test -s "$ready" || e2e_fail "no share mounted at $mount: $(tail -n 3 "$E2E_ARTIFACTS/shares.log")"
    e2e_log "share at $mount, its $hang never answers"
}

_e2e_unmount_shares() {
    local mount
    for mount in "${E2E_SHARES[@]}"; do
        fusermount3 -u -z "$mount" 2>/dev/null
    done
}

# e2e_end_shares: unmounts the shares and waits until they are gone; every
# request still waiting in one then fails, and its reader goes on.
e2e_end_shares() {
    local pid
    _e2e_unmount_shares
    for pid in "${E2E_SHARE_PIDS[@]}"; do
        e2e_poll 20 e2e_gone "$pid" || e2e_fail "the share of process $pid does not end once unmounted"
    done
    E2E_SHARES=()
    E2E_SHARE_PIDS=()
    e2e_log "the shares are gone"
}

# e2e_face_ticks MAIN WHEN: the clock face of the main window MAIN, brought to
# the front, shows digits that change within 10 s; WHEN says when ("after
# start-up").
e2e_face_ticks() {
    local main=$1 label shot
    label=$(e2e_region Form1.Label1)
    shot=$E2E_ARTIFACTS/face-$(date +%s%N)
    e2e_activate "$main" || e2e_fail "the main window cannot be brought to the front $2"
    _e2e_dark() { convert "$1" -crop "$label" +repage -colorspace Gray -threshold 40% -negate -format '%[fx:mean]' info:; }
    _e2e_digits() { e2e_shot "$main" "$shot-a.png" && e2e_true "$(_e2e_dark "$shot-a.png") > 0.02"; }
    e2e_poll 10 _e2e_digits || e2e_fail "no clock digits in the main window $2"
    _e2e_face_changed() {
        local differ
        e2e_shot "$main" "$shot-b.png" || return 1
        differ=$(compare -metric AE "$shot-a.png[$label]" "$shot-b.png[$label]" null: 2>&1)
        [ "${differ%% *}" -gt 0 ] 2>/dev/null && e2e_true "$(_e2e_dark "$shot-b.png") > 0.02"
    }
    e2e_poll 10 _e2e_face_changed || e2e_fail "the clock digits do not change $2"
    e2e_log "the clock face ticks $2"
}

# e2e_unheard_alarm WHAT MELODY: the first alarm rings MELODY (in the start
# folder, its name sorted before "2-good.wav"), which is never heard; within
# 2.5 s of its second the fallback tone sounds from a new player, standard
# error says why, and after "Стоп музыка" a later alarm with a good melody
# is heard at its second. E2E_UNHEARD_PLAYER: the player that had MELODY
# (empty when none ran before the second).
e2e_unheard_alarm() {
    local what=$1 melody=$2 alarm later alarm_at later_at
    e2e_tone "$E2E_WORK/cwd/2-good.wav" 3 440
    e2e_clock "$(e2e_seconds_until '2026-12-18 06:59:30')" movable
    e2e_record_start
    e2e_launch
    alarm=$(e2e_fake_second 25)
    later=$((alarm + 14))
    e2e_alarms "$alarm" "$later" 12 0 1
    E2E_UNHEARD_PLAYER=$(e2e_player_pid || true)
    alarm_at=$(e2e_offset "$(e2e_real_time "$alarm")")
    later_at=$(e2e_offset "$(e2e_real_time "$later")")
    e2e_record_until "$(e2e_calc "$alarm_at + 5")" 60
    e2e_expect_quiet_before "$alarm_at" "the alarm's second"
    e2e_expect_onset "$what" "its second" "$alarm_at" "$(e2e_calc "$alarm_at + 5")" 2.5
    e2e_expect_fallback "$what" "$E2E_ONSET"
    grep -qF "tikalon: \"$melody\" was not heard within 2 s; the melody player is ended, and a new one sounds the fallback tone in its place" \
        "$E2E_ARTIFACTS/program.log" || e2e_fail "standard error does not say that the melody was not heard"
    e2e_stop_music "$E2E_MAIN" || e2e_fail "\"Стоп музыка\" cannot be chosen"
    e2e_expect_alarm "the later alarm" "$later_at" 440 60
    e2e_alive "$E2E_PID" || e2e_fail "the program ended"
    sed 's/^/    /' "$E2E_ARTIFACTS/program.log"
}
