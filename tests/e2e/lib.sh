# Shared helpers of the end-to-end tests; each test sources this file.
# The tests drive the real program under a real X server, window manager and
# sound server (tests/e2e/env.sh starts them). Every wait is a poll with a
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

e2e_cleanup() {
    local pid
    if [ -n "$E2E_PID" ] && e2e_alive "$E2E_PID"; then
        kill "$E2E_PID" 2>/dev/null
        e2e_poll 5 e2e_gone "$E2E_PID" || kill -KILL "$E2E_PID" 2>/dev/null
    fi
    for pid in "${E2E_BG_PIDS[@]}"; do
        kill "$pid" 2>/dev/null
    done
    for pid in "${E2E_BG_PIDS[@]}"; do
        wait "$pid" 2>/dev/null
    done
    [ -n "$E2E_WORK" ] && rm -rf "$E2E_WORK"
}

e2e_gone() { ! e2e_alive "$1"; }

# e2e_init PROGRAM: checks the environment, makes a work folder (the
# program's current folder) and the artifact folder.
e2e_init() {
    TIKALON_BIN=${1:?program path}
    [ -n "${DISPLAY:-}" ] || e2e_skip "no DISPLAY (start tests/e2e/env.sh)"
    xdpyinfo >/dev/null 2>&1 || e2e_skip "display $DISPLAY does not answer"
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' \
        || e2e_skip "no window manager on $DISPLAY"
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
}

e2e_require_sound() {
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

# e2e_wait_exit BOUND: waits for the program to end; E2E_STATUS is its exit status.
e2e_wait_exit() {
    e2e_poll "$1" e2e_gone "$E2E_PID" || return 1
    wait "$E2E_PID"
    E2E_STATUS=$?
    E2E_PID=
}

# The program's mapped window with exactly this title, if there is one.
e2e_find_window() {
    local id
    id=$(xdotool search --all --onlyvisible --pid "$E2E_PID" --name "^$1\$" 2>/dev/null | head -n 1)
    [ -n "$id" ] && echo "$id"
}

# e2e_wait_window TITLE [BOUND]: prints the id of the program's window TITLE
# once it is mapped.
e2e_wait_window() {
    local title=$1 bound=${2:-20} id deadline
    deadline=$(e2e_now_plus "$bound")
    while ! id=$(e2e_find_window "$title"); do
        e2e_alive "$E2E_PID" || { e2e_log "the program ended while waiting for '$title'"; return 1; }
        e2e_before "$deadline" || { e2e_log "no window '$title' after ${bound} s"; return 1; }
        sleep 0.1
    done
    echo "$id"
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

# e2e_pick_melody CHOOSER PARENT ROW_X ROW_Y ROW_REGION ACCEPT_X ACCEPT_Y:
# selects the file list's row at the point, presses "Принять" and waits for
# the chooser to give way to its parent window again.
e2e_pick_melody() {
    local chooser=$1 parent=$2
    e2e_click_changes "$chooser" "$3" "$4" "$5" || e2e_fail "clicking the melody in the file list selects nothing"
    e2e_click "$chooser" "$6" "$7"
    e2e_wait_hidden "$chooser" || e2e_fail "\"Принять\" leaves the melody chooser shown"
    e2e_poll 20 e2e_mapped "$parent" || e2e_fail "\"Принять\" in the chooser does not show its parent window again"
    e2e_activate "$parent" || e2e_fail "the chooser's parent window does not become active again"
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

# --- sound -----------------------------------------------------------------

E2E_RATE=44100
E2E_FRAME_BYTES=4 # 16-bit stereo
E2E_RECORDING=
E2E_REC_START=
E2E_REC_PID=

# The fixture melody: a 660 Hz tone at -6 dB, unlike the player's own
# fallback tone (880 Hz), so that what is heard tells which one plays.
E2E_TONE_HZ=660

# e2e_tone FILE SECONDS: the fixture melody as a WAV file.
e2e_tone() { sox -q -n -r 44100 -c 2 -b 16 "$1" synth "$2" sine "$E2E_TONE_HZ" vol -6dB; }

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
e2e_record_start() {
    E2E_RECORDING=$E2E_ARTIFACTS/recording.raw
    pacat --playback --device=test --raw --format=s16le --rate=$E2E_RATE --channels=2 \
        --latency-msec=10 --client-name=tikalon-e2e-silence </dev/zero &
    E2E_BG_PIDS+=($!)
    local launched
    launched=$(e2e_now)
    parecord --device=test.monitor --raw --format=s16le --rate=$E2E_RATE --channels=2 \
        --latency-msec=10 --client-name=tikalon-e2e-recorder "$E2E_RECORDING" &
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

# e2e_frequency FROM TO: the rough frequency (Hz) of the sound between two offsets.
e2e_frequency() {
    e2e_sox_in -n trim "$1" "=$2" remix 1 stat 2>&1 | awk '/Rough +frequency/ { print $3 }'
}

# e2e_check_melody ONSET: fails unless the fixture melody sounds from ONSET on.
e2e_check_melody() {
    local peak hz
    peak=$(e2e_peak "$1" "$(e2e_calc "$1 + 1")")
    hz=$(e2e_frequency "$(e2e_calc "$1 + 0.05")" "$(e2e_calc "$1 + 1")")
    e2e_log "after the onset: peak $peak, about $hz Hz"
    e2e_true "$peak > 0.3" || e2e_fail "the melody is too quiet (peak $peak, the file's is 0.5)"
    e2e_true "$hz > $E2E_TONE_HZ * 0.95 && $hz < $E2E_TONE_HZ * 1.05" \
        || e2e_fail "what sounds is not the chosen melody ($hz Hz, the file's is $E2E_TONE_HZ Hz)"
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
