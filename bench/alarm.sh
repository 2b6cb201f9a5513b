# Sourced by bench/run.sh: figures 5 and 6, the real program ringing a real
# alarm, each run followed by the sound floor playing the same melody at a
# second of its own. The windows are driven with the end-to-end tests' helpers
# (tests/e2e/lib.sh); the program runs on a shifted wall clock (libfaketime,
# a fixed offset: fake time = real time + offset), and first_sound records
# the null sink's monitor and stamps every onset with the wall-clock time
# taken from the stream. With BENCH_ALARM_TRACE=1 the program runs under
# strace (openat only), and the latency is split at the moment the player
# opens the melody file: the alarm watch's part before, the sound path's
# after.

# The fake clock starts here, a little before the alarm is set.
alarm_fake_start='2026-12-18 07:29:50'
# How far ahead of the moment its fields are typed the alarm is set.
alarm_lead=3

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
    local fraction offset
    fraction=$(e2e_calc "($run - 0.5) / $alarm_runs")
    sleep "$(e2e_calc "1 - $(date +%N) / 1e9")"
    offset=$(e2e_calc "$(date -d "$alarm_fake_start" +%s) - $(date +%s) + $fraction")
    local faketime_offset=$offset
    e2e_true "$offset < 0" || faketime_offset=+$offset
    e2e_start_program LD_PRELOAD="$faketime_lib" FAKETIME="$faketime_offset" FAKETIME_DONT_FAKE_MONOTONIC=1 >/dev/null
    if [ "${BENCH_ALARM_TRACE:-0}" = 1 ]; then
        # The windows carry the program's own process id, not strace's.
        local tracer=$E2E_PID
        poll 10 pgrep -P "$tracer" -x tikalon || { alarm_log "the traced program does not start"; return 1; }
        E2E_PID=$(pgrep -P "$tracer" -x tikalon)
    fi
    fake_now() { e2e_calc "$(e2e_now) + $offset"; }

    local main dialog chooser menu
    main=$(e2e_wait_window "Тикалон") || { alarm_log "no main window"; return 1; }
    # "Настройка" → "Время звонков".
    e2e_click "$main" 246 10 || return 1
    menu=$(e2e_wait_popup) || { alarm_log "no menu"; return 1; }
    e2e_menu_choose "$menu" 0 2
    dialog=$(e2e_wait_window "Время звонков") || { alarm_log "no alarm-times dialog"; return 1; }
    e2e_poll 10 e2e_no_popup || return 1
    # Tick the first alarm, and see that it took.
    e2e_click_changes "$dialog" 14 20 13x13+8+14 || { alarm_log "the first alarm's box does not tick"; return 1; }
    # The melody: its button, the first row of the file list, "Принять".
    e2e_click "$dialog" 277 18
    chooser=$(e2e_wait_window "Выбор мелодии") || { alarm_log "no melody chooser"; return 1; }
    e2e_wait_hidden "$dialog" || return 1
    e2e_click_changes "$chooser" 230 17 100x14+196+11 || { alarm_log "the melody is not selected"; return 1; }
    e2e_click "$chooser" 248 150
    e2e_wait_hidden "$chooser" || return 1
    e2e_poll 20 e2e_mapped "$dialog" || return 1
    e2e_activate "$dialog" || return 1

    # The time last, into the hours field (each full field moves on), then "Принять".
    local alarm
    alarm=$(printf '%.0f' "$(e2e_calc "$(fake_now) + $alarm_lead + 0.5")")
    e2e_click "$dialog" 148 20
    xdotool type --delay 30 "$(date -d "@$alarm" +%H%M%S)"
    e2e_click "$dialog" 64 104
    e2e_wait_hidden "$dialog" 10 || { alarm_log "the dialog does not accept the alarm"; return 1; }
    local ahead
    ahead=$(e2e_calc "$alarm - $(fake_now)")
    e2e_true "$ahead > 0.3" || { alarm_log "set too late (${ahead} s ahead); run dropped"; return 1; }

    # Memory while it plays, then the first sound after the alarm second.
    local due
    due=$(e2e_calc "$alarm - $offset")
    sleep "$(e2e_calc "$due + 1.5 - $(e2e_now)")"
    local rss
    rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$E2E_PID/status")
    local onset
    onset=$(onset_near "$due")
    kill "$E2E_PID" 2>/dev/null
    wait "$E2E_PID" 2>/dev/null || true
    E2E_PID=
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

# floor_alarm_run FORMAT: the sound floor plays the melody at a wall-clock
# second of its own choosing, heard by the same recorder.
floor_alarm_run() {
    local format=$1 due onset
    due=$("$build/bench/sound_floor" --at-second "$media/melody.$format" 2>>"$work/sound-alarm.log" | sed -n 's/^due=//p')
    [ -n "$due" ] || { log "sound floor $format: no play"; return 1; }
    onset=$(onset_near "$due")
    [ -n "$onset" ] || { log "sound floor $format: no sound within 3 s of its second"; return 1; }
    sample "e2e_$format" sound "$(e2e_calc "($onset - $due) * 1000")"
}

alarm_figures() {
    log "5, 6. the real program's alarm: $alarm_runs runs per format"
    # shellcheck source=tests/e2e/lib.sh
    source "$repo/tests/e2e/lib.sh"
    faketime_lib=$(compgen -G "/usr/lib/*/faketime/libfaketime.so.1" | head -n 1)
    [ -n "$faketime_lib" ] || { log "libfaketime is missing"; return 1; }
    TIKALON_BIN=${ours[0]}
    if [ "${BENCH_ALARM_TRACE:-0}" = 1 ]; then
        # strace (openat only) shows when the player opens the melody; the
        # program gets libfaketime, strace keeps the real clock.
        TIKALON_BIN=$work/traced-tikalon
        printf '%s\n' '#!/bin/sh' 'lib=$LD_PRELOAD' \
            "exec env -u LD_PRELOAD strace -f -ttt --seccomp-bpf -e trace=openat -o \"\$E2E_ARTIFACTS/strace.txt\" -E LD_PRELOAD=\"\$lib\" \"${ours[0]}\"" \
            >"$TIKALON_BIN"
        chmod +x "$TIKALON_BIN"
        export E2E_ARTIFACTS
    fi
    export DISPLAY=${displays[0]}
    export QT_QPA_PLATFORM=xcb
    local bus
    mapfile -t bus < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
    echo "${bus[1]}" >>"$buses"
    export DBUS_SESSION_BUS_ADDRESS=${bus[0]}

    # The dialogs need a window manager to be activated.
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    started+=($!)
    poll 20 e2e_true_wm || { log "openbox did not start"; return 1; }

    # A silent stream keeps the sink running, as it does with any sound
    # playing; the recorder stamps onsets from the monitor.
    pacat --playback --device=bench --raw --format=s16le --rate=44100 --channels=2 \
        --client-name=bench-silence </dev/zero 2>>"$work/pacat.log" &
    started+=($!)
    "$build/bench/first_sound" bench.monitor >"$work/onsets.txt" 2>>"$work/first_sound.log" &
    started+=($!)
    poll 20 grep -q ready "$work/onsets.txt" || { log "the recorder does not start"; return 1; }

    local run format
    for run in $(seq "$alarm_runs"); do
        for format in "${formats[@]}"; do
            alarm_run "$format" "$run" || { [ -z "$E2E_PID" ] || kill "$E2E_PID" 2>/dev/null; E2E_PID=; }
            floor_alarm_run "$format" || true
        done
    done
}

e2e_true_wm() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
