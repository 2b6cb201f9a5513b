#!/usr/bin/env bash
# A headless desktop for the end-to-end tests: an X server (Xvfb), a window
# manager (openbox) and a sound server (PulseAudio) with a null sink "test".
# tests/e2e/run.sh starts one for each test; bench/ uses it too.
#
#   tests/e2e/env.sh run COMMAND...   start it, run COMMAND in it, stop it
#   source tests/e2e/env.sh; e2e_env_start; ...; e2e_env_stop
#
# e2e_env_start exports DISPLAY, XDG_RUNTIME_DIR, PULSE_SERVER (and the
# client settings) for what runs after it. TIKALON_E2E_DISPLAY=N uses
# display :N instead of the first free one. The shared server is always
# PulseAudio; with TIKALON_E2E_SOUND=pipewire each test that needs sound
# starts a PipeWire of its own instead (tests/e2e/lib.sh, e2e_pulse_start).
# E2E_ENV_WM_UNDER, an array empty unless a test sets it, is a command the
# window manager runs under (tests/e2e/desktop_ready.sh holds it in gdb).

e2e_env_log() { echo "e2e env: $*" >&2; }

# Whatever the caller's locale, the desktop's tools read and write UTF-8.
export LC_ALL=C.UTF-8

# Polls COMMAND every 0.1 s until it succeeds or BOUND seconds have passed.
e2e_env_poll() {
    local bound=$1; shift
    local deadline=$((SECONDS + bound))
    until "$@" >/dev/null 2>&1; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

# True while PID runs (a process that has ended but not been waited for does not count).
e2e_env_alive() {
    local state
    state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1) || return 1
    [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

e2e_env_wm_running() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

# e2e_env_wm_ready DIR: the window manager whose files are in DIR manages
# windows, which is when it runs its startup command. Owning the screen
# (_NET_SUPPORTING_WM_CHECK) comes long before: openbox 3.6 then takes
# what came in meanwhile, a window's map request, into a queue of its own,
# which its main loop looks at only when another event comes; a window
# mapped then may stay unmapped for good.
e2e_env_wm_ready() { [ -e "$1/openbox-running" ] && e2e_env_wm_running; }

e2e_env_start() {
    E2E_ENV_DIR=$(mktemp -d /tmp/tikalon-e2e.XXXXXX)
    E2E_ENV_PIDS=()
    local dir=$E2E_ENV_DIR

    # X server.
    if [ -n "${TIKALON_E2E_DISPLAY:-}" ]; then
        echo "$TIKALON_E2E_DISPLAY" >"$dir/display"
        Xvfb ":$TIKALON_E2E_DISPLAY" -screen 0 1280x1024x24 -nolisten tcp -noreset \
            >"$dir/xvfb.log" 2>&1 &
    else
        Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
            3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
    fi
    E2E_ENV_PIDS+=($!)
    if ! e2e_env_poll 20 grep -q '[0-9]' "$dir/display"; then
        e2e_env_log "Xvfb did not start"; cat "$dir/xvfb.log" >&2; return 1
    fi
    export DISPLAY=":$(tr -dc 0-9 <"$dir/display")"
    unset WAYLAND_DISPLAY
    if ! e2e_env_poll 20 xdpyinfo; then
        e2e_env_log "display $DISPLAY does not answer"; cat "$dir/xvfb.log" >&2; return 1
    fi

    # Window manager, with its own empty configuration and cache folders.
    mkdir -p "$dir/home/config" "$dir/home/cache" "$dir/home/data"
    XDG_CONFIG_HOME=$dir/home/config XDG_CACHE_HOME=$dir/home/cache XDG_DATA_HOME=$dir/home/data \
        "${E2E_ENV_WM_UNDER[@]}" openbox --sm-disable --startup "touch $(printf %q "$dir/openbox-running")" \
        >"$dir/openbox.log" 2>&1 &
    E2E_ENV_PIDS+=($!)
    if ! e2e_env_poll 20 e2e_env_wm_ready "$dir"; then
        e2e_env_log "openbox did not start"; cat "$dir/openbox.log" >&2; return 1
    fi

    # Sound server with a null sink; clients never spawn one of their own.
    export XDG_RUNTIME_DIR=$dir/run
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse.sock
    printf 'autospawn = no\n' >"$dir/client.conf"
    export PULSE_CLIENTCONFIG=$dir/client.conf
    export PULSE_SINK=test
    HOME=$dir/home XDG_CONFIG_HOME=$dir/home/config \
        pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
        -L "module-native-protocol-unix auth-anonymous=1 socket=$XDG_RUNTIME_DIR/pulse.sock" \
        -L "module-null-sink sink_name=test rate=44100 channels=2" -L module-always-sink \
        >"$dir/pulseaudio.log" 2>&1 &
    E2E_ENV_PIDS+=($!)
    if ! e2e_env_poll 20 pactl info; then
        e2e_env_log "pulseaudio did not start"; cat "$dir/pulseaudio.log" >&2; return 1
    fi
    e2e_env_log "DISPLAY=$DISPLAY PULSE_SERVER=$PULSE_SERVER"
}

e2e_env_gone() { ! e2e_env_alive "$1"; }

e2e_env_stop() {
    local i pid
    for ((i = ${#E2E_ENV_PIDS[@]} - 1; i >= 0; i--)); do
        pid=${E2E_ENV_PIDS[i]}
        # Only while it is still this script's child: the number of one that
        # has ended may already be another process's.
        [ "$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d' ' -f2)" = "$$" ] || continue
        kill "$pid" 2>/dev/null || continue
        e2e_env_poll 10 e2e_env_gone "$pid" || kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    E2E_ENV_PIDS=()
    [ -n "${E2E_ENV_DIR:-}" ] && rm -rf "$E2E_ENV_DIR"
    E2E_ENV_DIR=
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -u
    case "${1:-}" in
        run)
            shift
            trap e2e_env_stop EXIT
            e2e_env_start || exit 1
            "$@"
            ;;
        *)
            echo "usage: $0 run COMMAND..." >&2
            exit 2
            ;;
    esac
fi
