# Helpers of the fault tests (tests/e2e/fault_*.sh) and of the long run
# (bench/soak.sh), on top of lib.sh: a sound server of the test's own, a
# wall clock that can be moved while the program runs, and the alarms and
# the chime set through the real windows. Source lib.sh first.

FAULT_LIBFAKETIME=
FAULT_CLOCK_FILE=
FAULT_PULSE_PID=
FAULT_PULSE_DIR=

# --- a sound server of the test's own -------------------------------------
# The shared server of the environment must stay up for the other tests, so
# a test that kills its server starts one of its own.

fault_pulse_answers() { PULSE_SERVER=unix:$FAULT_PULSE_DIR/pulse.sock pactl info; }

# fault_pulse_start DIR: starts a server with a null sink "test" whose socket
# is DIR/pulse.sock (again after fault_pulse_kill); points PULSE_SERVER at it.
fault_pulse_start() {
    FAULT_PULSE_DIR=$1
    mkdir -p -m 700 "$FAULT_PULSE_DIR/home"
    rm -f "$FAULT_PULSE_DIR/pulse.sock"
    printf 'autospawn = no\n' >"$FAULT_PULSE_DIR/client.conf"
    export PULSE_CLIENTCONFIG=$FAULT_PULSE_DIR/client.conf PULSE_SINK=test
    export PULSE_SERVER=unix:$FAULT_PULSE_DIR/pulse.sock
    HOME=$FAULT_PULSE_DIR/home XDG_CONFIG_HOME=$FAULT_PULSE_DIR/home XDG_RUNTIME_DIR=$FAULT_PULSE_DIR \
        pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
        -L "module-native-protocol-unix auth-anonymous=1 socket=$FAULT_PULSE_DIR/pulse.sock" \
        -L "module-null-sink sink_name=test rate=44100 channels=2" -L module-always-sink \
        >>"$E2E_ARTIFACTS/pulseaudio.log" 2>&1 &
    FAULT_PULSE_PID=$!
    E2E_BG_PIDS+=("$FAULT_PULSE_PID")
    e2e_poll 20 fault_pulse_answers || e2e_fail "the test's own sound server does not start"
    e2e_log "sound server $FAULT_PULSE_PID at $PULSE_SERVER"
}

# fault_pulse_kill: kills the test's server at once, as a crash would.
fault_pulse_kill() {
    kill -KILL "$FAULT_PULSE_PID" 2>/dev/null
    wait "$FAULT_PULSE_PID" 2>/dev/null
    e2e_log "sound server $FAULT_PULSE_PID killed"
    FAULT_PULSE_PID=
}

# --- a wall clock moved at run time ----------------------------------------
# libfaketime reads the offset from a file on every clock reading, so the
# test moves the program's wall clock by rewriting the file. Qt's timers run
# on the monotonic clock, which stays real.

# fault_clock_init FILE OFFSET: the offset (whole seconds) the program starts with.
fault_clock_init() {
    FAULT_LIBFAKETIME=$(compgen -G "/usr/lib/*/faketime/libfaketime.so.1" | head -n 1)
    [ -n "$FAULT_LIBFAKETIME" ] || e2e_fail "libfaketime is not installed (package libfaketime)"
    FAULT_CLOCK_FILE=$1
    fault_clock_set "$2"
}

# fault_clock_set OFFSET: the program's wall clock is real time + OFFSET seconds from now on.
fault_clock_set() {
    FAULT_CLOCK_OFFSET=$1
    local setting=$1
    [ "$setting" -lt 0 ] || setting=+$setting
    # Written whole at once, so that no reading sees half a line.
    printf '%s\n' "$setting" >"$FAULT_CLOCK_FILE.new" && mv -f "$FAULT_CLOCK_FILE.new" "$FAULT_CLOCK_FILE"
}

# fault_start_program [VAR=value...]: the program under the movable clock.
fault_start_program() {
    e2e_start_program LD_PRELOAD="$FAULT_LIBFAKETIME" FAKETIME_TIMESTAMP_FILE="$FAULT_CLOCK_FILE" \
        FAKETIME_NO_CACHE=1 FAKETIME_DONT_FAKE_MONOTONIC=1 "$@"
}

# fault_fake_now: the program's wall clock now, in seconds with fractions.
fault_fake_now() { e2e_calc "$(e2e_now) + $FAULT_CLOCK_OFFSET"; }

# fault_next_second LEAD: a whole fake second at least LEAD seconds ahead.
fault_next_second() { printf '%.0f' "$(e2e_calc "$(fault_fake_now) + $1 + 0.5")"; }

# --- the real windows ------------------------------------------------------
# Places in pixels of each window's client area (design places / 15).

# fault_toolbar BUTTON INDEX COUNT: opens a toolbar menu (1 "Файл", 2
# "Настройка") of the main window MAIN and chooses its INDEX-th of COUNT entries.
fault_toolbar() {
    local x=140 menu
    [ "$2" = 2 ] && x=246
    e2e_activate "$1" || return 1
    e2e_click "$1" "$x" 10 || return 1
    menu=$(e2e_wait_popup) || return 1
    e2e_menu_choose "$menu" "$3" "$4"
    e2e_poll 10 e2e_no_popup
}

# fault_stop_music MAIN: "Файл" → "Стоп музыка".
fault_stop_music() { fault_toolbar "$1" 1 3 5; }

# fault_pick_file CHOOSER ROW: selects the ROW-th (0 first) file of a melody
# chooser (Form3 and Form7/Form6 have their file lists at 192 and 184 px)
# and presses "Принять".
fault_pick_file() {
    local chooser=$1 row=$2 left=184
    [ "${3:-}" = form3 ] && left=192
    e2e_activate "$chooser" || return 1
    e2e_click "$chooser" $((left + 38)) $((15 + 13 * row)) || return 1
    e2e_click "$chooser" $((left + 56)) 150 || return 1
    e2e_wait_hidden "$chooser" 10
}

# fault_set_alarms MAIN FIRST SECOND [ROW1 ROW2]: opens "Время звонков",
# switches on the alarms whose fake epoch second is given (empty: left off),
# types their times, picks their melodies (file rows, 0 by default) and
# accepts.
fault_set_alarms() {
    local main=$1 first=$2 second=$3 row1=${4:-0} row2=${5:-0} dialog chooser
    fault_toolbar "$main" 2 0 2 || { e2e_log "the menu of \"Настройка\" does not work"; return 1; }
    dialog=$(e2e_wait_window "Время звонков") || return 1
    if [ -n "$first" ]; then
        e2e_activate "$dialog" || return 1
        e2e_click "$dialog" 14 20 # Check1; the focus goes to the hours field
        sleep 0.2 # no state to poll: the focus moves inside the toolkit
        e2e_type "$(date -d "@$first" +%H%M%S)"
        e2e_click "$dialog" 277 18 # Picture1
        chooser=$(e2e_wait_window "Выбор мелодии") || return 1
        fault_pick_file "$chooser" "$row1" form3 || return 1
        e2e_poll 20 e2e_mapped "$dialog" || return 1
    fi
    if [ -n "$second" ]; then
        e2e_activate "$dialog" || return 1
        e2e_click "$dialog" 14 76 # Check2
        sleep 0.2
        e2e_type "$(date -d "@$second" +%H%M%S)"
        e2e_click "$dialog" 277 76 # Picture4
        chooser=$(e2e_wait_window "Выбор мелодии") || return 1
        fault_pick_file "$chooser" "$row2" || return 1
        e2e_poll 20 e2e_mapped "$dialog" || return 1
    fi
    e2e_activate "$dialog" || return 1
    e2e_click "$dialog" 64 104 # "Принять"
    e2e_wait_hidden "$dialog" 10 || { e2e_log "\"Принять\" leaves the alarm-times dialog shown"; return 1; }
}

# fault_set_chime MAIN MINUTES ROW: "Периодические звонки": the switch on,
# the interval, the melody (file row) and "принять". Prints the real time
# at which "принять" was pressed.
fault_set_chime() {
    local main=$1 minutes=$2 row=$3 form5 chooser
    fault_toolbar "$main" 2 1 2 || return 1
    form5=$(e2e_wait_window "Переодические звонки") || return 1
    e2e_activate "$form5" || return 1
    e2e_click "$form5" 22 23 # Check1; the focus goes to the interval
    sleep 0.2
    e2e_type "$minutes"
    e2e_click "$form5" 176 64 # "мелодия"
    chooser=$(e2e_wait_window "Выбор мелодии") || return 1
    fault_pick_file "$chooser" "$row" || return 1
    e2e_poll 20 e2e_mapped "$form5" || return 1
    e2e_activate "$form5" || return 1
    e2e_click "$form5" 56 64 # "принять"
    e2e_now
    e2e_wait_hidden "$form5" 10
}

# --- what the sound server heard -------------------------------------------

# fault_frequency FROM TO: the frequency (Hz) of the left channel between
# two offsets of the recording, from its upward zero crossings.
fault_frequency() {
    e2e_sox_in -t dat - trim "$1" "=$2" remix 1 2>/dev/null | awk -v seconds="$(e2e_calc "$2 - $1")" '
        /^;/ { next }
        { if (started && previous < 0 && $2 >= 0) crossings++; previous = $2; started = 1 }
        END { if (seconds > 0) printf "%.0f\n", crossings / seconds }'
}

# fault_near HZ WANTED: within 5 % of the wanted frequency.
fault_near() { [ -n "$1" ] && e2e_true "$1 > $2 * 0.95 && $1 < $2 * 1.05"; }

# fault_reached TIME: that real time has come.
fault_reached() { ! e2e_before "$1"; }
