# Sourced by bench/run.sh: figures 5 and 6, the real program ringing a real
# alarm, each run followed by the sound floor playing the same melody at a
# second of its own. The program is started, its clock shifted and its windows
# driven with the end-to-end tests' helpers (tests/e2e/lib.sh): a fixed
# offset, fake time = real time + offset. first_sound records
# the null sink's monitor and stamps every onset with the wall-clock time
# taken from the stream. With BENCH_ALARM_TRACE=1 the program runs under
# strace (openat only), and the latency is split at the moment the player
# opens the melody file: the alarm watch's part before, the sound path's
# after.

# The fake clock starts here, a little before the alarm is set.
alarm_fake_start='2026-12-18 07:29:50'
# How far ahead of the moment "Время звонков" is opened the alarm is set:
# room for the dialog and the melody chooser.
alarm_lead=4

alarm_log() { log "alarm $alarm_name: $*"; }

# onset_near DUE: the first onset the recorder heard from a second before DUE
# to three after, waiting for it until then.
onset_near() {
    local due=$1 found
    local find='/^onset_ns=/ { t = substr($1, 10) / 1e9; if (t > due - 1 && t < due + 3) { printf "%.6f\n", t; exit } }'
    while :; do
        found=$(awk -v due="$due" "$find" "$work/onsets.txt")
        [ -z "$found" ] || { echo "$found"; return 0; }
        e2e_true "$(e2e_now) < $due + 3.2" || return 0
        sleep 0.05
    done
}

# alarm_run FORMAT RUN: one launch of the program, one alarm.
alarm_run() {
    local format=$1 run=$2
    alarm_name="$format #$run"
    E2E_WORK=$work/alarm-$format-$run
    E2E_ARTIFACTS=$E2E_WORK/artifacts
    mkdir -p "$E2E_WORK/cwd" "$E2E_ARTIFACTS"
    # The chooser's lists open on the program's current folder: the one melody.
    cp "$media/melody.$format" "$E2E_WORK/cwd/"

    # The program starts at a fraction of its fake second that differs from
    # run to run, so that its timers meet the alarm second at spread phases.
    local fraction
    fraction=$(e2e_calc "($run - 0.5) / $alarm_runs")
    sleep "$(e2e_calc "1 - $(date +%N) / 1e9")"
    e2e_clock "$(e2e_calc "$(e2e_seconds_until "$alarm_fake_start") + $fraction")"
    if [ "${BENCH_ALARM_TRACE:-0}" = 1 ]; then
        # strace (openat only) shows when the player opens the melody; it
        # keeps the real clock, the program gets libfaketime.
        e2e_start_traced openat "$E2E_ARTIFACTS/strace.txt" "${E2E_CLOCK_ENV[@]}" >/dev/null \
            || { alarm_log "the traced program does not start"; return 1; }
    else
        e2e_start_program "${E2E_CLOCK_ENV[@]}" >/dev/null
    fi

    local main alarm
    main=$(e2e_wait_window "Тикалон") || { alarm_log "no main window"; return 1; }
    alarm=$(e2e_fake_second "$alarm_lead")
    e2e_set_alarms "$main" "$alarm" "" || { alarm_log "cannot set the alarm"; return 1; }
    local ahead
    ahead=$(e2e_calc "$alarm - $(e2e_fake_now)")
    e2e_true "$ahead > 0.3" || { alarm_log "set too late (${ahead} s ahead); run dropped"; return 1; }

    # Memory while it plays, then the first sound after the alarm second.
    local due
    due=$(e2e_real_time "$alarm")
    sleep "$(e2e_calc "$due + 1.5 - $(e2e_now)")"
    local rss
    rss=$(rss_of "$E2E_PID")
    local onset
    onset=$(onset_near "$due")
    kill "$E2E_PID" 2>/dev/null
    e2e_wait_exit 10 || true
    echo "due=$due onset=$onset" >"$E2E_ARTIFACTS/times"
    [ -n "$onset" ] || { alarm_log "no sound within 3 s of the alarm second"; return 1; }
    sample "e2e_$format" ours "$(e2e_calc "($onset - $due) * 1000")"
    if [ "${BENCH_ALARM_TRACE:-0}" = 1 ]; then
        local opened
        opened=$(awk -v name="melody.$format" 'index($0, name) { print $2; exit }' "$E2E_ARTIFACTS/strace.txt")
        if [ -n "$opened" ]; then
            sample "e2e_watch_$format" ours "$(e2e_calc "($opened - $due) * 1000")"
            sample "e2e_sound_$format" ours "$(e2e_calc "($onset - $opened) * 1000")"
        fi
    fi
    [ -z "$rss" ] || sample "rss_play_$format" ours "$rss"
    # The sound floor's run that follows keeps a second and a half of
    # silence before its own sound, as the recorder needs between onsets.
}

# floor_alarm_run FORMAT [MODE KEY]: the sound floor plays the melody at a
# wall-clock second of its own choosing, heard by the same recorder: from
# nothing, or in MODE (--warm, --prerolled; see sound_floor.cpp), its
# sample under KEY.
floor_alarm_run() {
    local format=$1 mode=${2:-} key=${3:-e2e_$1} due onset
    due=$("$build/bench/sound_floor" --at-second $mode "$media/melody.$format" 2>>"$work/sound-alarm.log" | sed -n 's/^due=//p')
    [ -n "$due" ] || { log "sound floor $format $mode: no play"; return 1; }
    onset=$(onset_near "$due")
    [ -n "$onset" ] || { log "sound floor $format $mode: no sound within 3 s of its second"; return 1; }
    sample "$key" sound "$(e2e_calc "($onset - $due) * 1000")"
}

# rss_of PID: the resident memory of the process and its children (the
# melody player), in kB.
rss_of() {
    local pid total=0 kb
    for pid in "$1" $(pgrep -P "$1"); do
        kb=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null)
        total=$((total + ${kb:-0}))
    done
    echo "$total"
}

# launch_for NAME: the program started on its fake clock for a run of its
# own, with the WAV melody in its current folder; MAIN is its main window.
launch_for() {
    alarm_name=$1
    E2E_WORK=$work/$1
    E2E_ARTIFACTS=$E2E_WORK/artifacts
    mkdir -p "$E2E_WORK/cwd" "$E2E_ARTIFACTS"
    cp "$media/melody.wav" "$E2E_WORK/cwd/"
    e2e_clock "$(e2e_seconds_until "$alarm_fake_start")"
    e2e_start_program "${E2E_CLOCK_ENV[@]}" >/dev/null
    MAIN=$(e2e_wait_window "Тикалон") || { alarm_log "no main window"; return 1; }
}

end_run() {
    kill "$E2E_PID" 2>/dev/null
    e2e_wait_exit 10 || true
    E2E_PID=
}

no_player() { ! e2e_player_pid >/dev/null; }

# waiting_run N: an alarm set an hour ahead; the memory of the program and
# any player of it 10 s later.
waiting_run() {
    launch_for "waiting-$1" || return 1
    e2e_set_alarms "$MAIN" "$(e2e_fake_second 3600)" "" || { alarm_log "cannot set the alarm"; return 1; }
    sleep 10
    sample rss_armed ours "$(rss_of "$E2E_PID")"
    end_run
}

# after_run N: an alarm rings, "Стоп музыка" a second into it; how long
# the player stays after that, and the memory once it has gone.
after_run() {
    launch_for "after-$1" || return 1
    local alarm stopped
    alarm=$(e2e_fake_second "$alarm_lead")
    e2e_set_alarms "$MAIN" "$alarm" "" || { alarm_log "cannot set the alarm"; return 1; }
    local left
    left=$(e2e_calc "$(e2e_real_time "$alarm") + 1 - $(e2e_now)")
    ! e2e_true "$left > 0" || sleep "$left"
    e2e_stop_music "$MAIN" || { alarm_log "cannot choose \"Стоп музыка\""; return 1; }
    stopped=$(e2e_now)
    poll 120 no_player || { alarm_log "the player stays 120 s after the stop"; return 1; }
    sample player_gone ours "$(e2e_calc "$(e2e_now) - $stopped")"
    sample rss_after ours "$(rss_of "$E2E_PID")"
    end_run
}

alarm_figures() {
    log "5, 6. the real program's alarm: $alarm_runs runs per format"
    e2e_libfaketime >/dev/null || { log "libfaketime is missing"; return 1; }
    TIKALON_BIN=${ours[0]}
    export DISPLAY=${displays[0]}
    export QT_QPA_PLATFORM=xcb
    local bus
    mapfile -t bus < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
    echo "${bus[1]}" >>"$buses"
    export DBUS_SESSION_BUS_ADDRESS=${bus[0]}

    # The dialogs need a window manager to be activated. It manages windows
    # once it runs its startup command, not as soon as it owns the screen
    # (tests/e2e/env.sh, e2e_env_wm_ready).
    openbox --sm-disable --startup "touch $(printf %q "$work/openbox-running")" >"$work/openbox.log" 2>&1 &
    started+=($!)
    poll 20 test -e "$work/openbox-running" || { log "openbox did not start"; return 1; }
    poll 20 e2e_wm_running || { log "openbox did not start"; return 1; }

    # A silent stream keeps the sink running, as it does with any sound
    # playing; the recorder stamps onsets from the monitor.
    pacat --playback --device=bench --raw --format=s16le --rate=44100 --channels=2 \
        --client-name=bench-silence </dev/zero 2>>"$work/pacat.log" &
    started+=($!)
    "$build/bench/first_sound" bench.monitor >"$work/onsets.txt" 2>>"$work/first_sound.log" &
    started+=($!)
    poll 20 grep -q ready "$work/onsets.txt" || { log "the recorder does not start"; return 1; }

    local run format
    log "2. (also) waiting for an alarm an hour ahead, and after a melody"
    for run in 1 2 3; do
        waiting_run "$run" || [ -z "$E2E_PID" ] || end_run
    done
    for run in 1 2; do
        after_run "$run" || [ -z "$E2E_PID" ] || end_run
    done
    for run in $(seq "$alarm_runs"); do
        for format in "${formats[@]}"; do
            alarm_run "$format" "$run" || [ -z "$E2E_PID" ] || { kill "$E2E_PID" 2>/dev/null; e2e_wait_exit 10 || true; E2E_PID=; }
            floor_alarm_run "$format" || true
            floor_alarm_run "$format" --warm "e2e_warm_$format" || true
            floor_alarm_run "$format" --prerolled "e2e_preroll_$format" || true
        done
    done
}
