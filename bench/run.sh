#!/usr/bin/env bash
# Benchmarks Тикалон against its references, measured in the same run and
# interleaved with it: a bare Qt 6 window, the font floor (that window with
# Тикалон's fonts), GNOME Clocks, and for sound the sound floor (a minimal
# GStreamer program). Prints one table (see bench/README.md).
#
#   bench/run.sh [--quick] [--save] [--only FIGURES] [--before SAMPLES]
#
#   --quick        fewer runs (5 start-ups and alarms, 3 idle rounds of 15 s,
#                  3 sound processes per format), for iteration
#   --save         also write the table and this machine to bench/RESULTS.md
#   --only 1,2,4   measure only these figures (1-6; 2 and 3 always go together)
#   --before FILE  an earlier run's samples.tsv, shown beside this run's
#
# BENCH_NOTE, if set, is written under the heading of bench/RESULTS.md (what
# the build holds, for instance).
#
# Installs what it needs, builds a release build in build-bench/, starts its
# own X servers (first free displays from :70), a PulseAudio null sink and a
# session bus per launch, and stops all of it at the end. Runs on two cores
# too (--quick stays under 10 minutes there).
set -euo pipefail

here=$(cd -- "$(dirname -- "$0")" && pwd) || exit 1
repo=$(dirname -- "$here")
build=$repo/build-bench

quick=0
save=0
only=1,2,3,4,5,6
before=
while [ $# -gt 0 ]; do
    case "$1" in
        --quick) quick=1 ;;
        --save) save=1 ;;
        --only) only=$2; shift ;;
        --before) before=$(realpath "$2"); shift ;;
        *) echo "usage: bench/run.sh [--quick] [--save] [--only FIGURES] [--before SAMPLES]" >&2; exit 2 ;;
    esac
    shift
done
wanted() { [[ ",$only," == *",$1,"* ]]; }

if [ $quick = 1 ]; then
    startup_runs=5 idle_rounds=3 idle_seconds=15 sound_runs=3 alarm_runs=5
else
    startup_runs=15 idle_rounds=5 idle_seconds=60 sound_runs=5 alarm_runs=10
fi
settle_seconds=10

log() { echo "bench: $*" >&2; }
began=$SECONDS

# --- what it needs ----------------------------------------------------------
"$repo/scripts/install-deps.sh" build run test bench
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTIKALON_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

ours=("$build/src/tikalon")
bare=("$build/bench/bare_qt")
aimed=("$build/bench/bare_qt" --aimed)
font=("$build/bench/font_floor")
clocks=(gnome-clocks)
probe=$build/bench/bench_probe

work=$build/bench-run
rm -rf "$work"
mkdir -p "$work/home/config" "$work/home/cache" "$work/home/data" "$work/media"
samples=$work/samples.tsv
: >"$samples"
built=$(git -C "$repo" rev-parse --short HEAD)$(git -C "$repo" diff --quiet HEAD -- src || echo ' with uncommitted changes in src/')
echo "$built" >"$work/build"

# Everything started here is stopped by its id at the end.
started=()
buses=$work/buses
: >"$buses"
cleanup() {
    local pid
    while read -r pid; do kill "$pid" 2>/dev/null || true; done <"$buses"
    for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

poll() { # poll SECONDS COMMAND...: until COMMAND succeeds
    local deadline=$((SECONDS + $1)); shift
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.05
    done
}

export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
export XDG_CONFIG_HOME=$work/home/config XDG_CACHE_HOME=$work/home/cache XDG_DATA_HOME=$work/home/data
export TZ=UTC LC_ALL=C.UTF-8
unset WAYLAND_DISPLAY SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS

# --- X servers: one per program, so that concurrent idle runs never meet ----
displays=()
start_xvfb() {
    local n
    for n in $(seq 70 99); do
        [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
        Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb$n.log" 2>&1 &
        started+=($!)
        if poll 10 env DISPLAY=":$n" xdpyinfo; then
            displays+=(":$n")
            return 0
        fi
    done
    log "no X server could be started"
    exit 1
}
# The first for start-up and the alarm, one for each program while idle.
for _ in 0 1 2 3 4 5 6; do start_xvfb; done

# --- sound: a null sink, as a real output would be --------------------------
export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse.sock PULSE_SINK=bench
printf 'autospawn = no\n' >"$work/pulse-client.conf"
export PULSE_CLIENTCONFIG=$work/pulse-client.conf
HOME=$work/home pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$XDG_RUNTIME_DIR/pulse.sock" \
    -L "module-null-sink sink_name=bench rate=44100 channels=2" -L module-always-sink \
    >"$work/pulseaudio.log" 2>&1 &
started+=($!)
poll 20 pactl info || { log "pulseaudio did not start"; exit 1; }

# A first gst_init after packages change rebuilds the registry; not ours to count.
gst-inspect-1.0 >/dev/null 2>&1 || true

# --- the programs -----------------------------------------------------------
# Each launch gets a session bus of its own, as on a desktop; its activated
# helpers count as the program's (none are activated with GTK_A11Y=none).
command_of() {
    case "$1" in
        ours | compact) echo "${ours[@]}" ;;
        bare) echo "${bare[@]}" ;;
        aimed) echo "${aimed[@]}" ;;
        font) echo "${font[@]}" ;;
        clocks) echo "${clocks[@]}" ;;
    esac
}
env_of() {
    case "$1" in
        ours | compact | bare | aimed | font) echo "QT_QPA_PLATFORM=xcb" ;;
        # Leanest mode: GTK's cairo renderer with GL off, no accessibility bus.
        clocks) echo "GDK_BACKEND=x11 GSK_RENDERER=cairo GDK_DEBUG=gl-disable GTK_A11Y=none" ;;
    esac
}

# launch DISPLAY SUBJECT [bench_probe options]: prints bench_probe's line.
launch() {
    local display=$1 subject=$2; shift 2
    local bus
    mapfile -t bus < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
    echo "${bus[1]}" >>"$buses"
    # shellcheck disable=SC2046
    env DISPLAY="$display" DBUS_SESSION_BUS_ADDRESS="${bus[0]}" $(env_of "$subject") \
        "$probe" "$@" --helpers-of "${bus[1]}" -- $(command_of "$subject") \
        2>>"$work/$subject.log" || true
    kill "${bus[1]}" 2>/dev/null || true
}

sample() { printf '%s\t%s\t%s\n' "$1" "$2" "$3" >>"$samples"; }
field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<<"$2"; }

subjects=(ours bare font clocks)
nsubjects=${#subjects[@]}

# A first run of each warms the page cache, font and icon caches.
for s in "${subjects[@]}"; do launch "${displays[0]}" "$s" >/dev/null; done

# --- 1. start-up -------------------------------------------------------------
if wanted 1; then
    log "1. start-up: $startup_runs runs each"
    for i in $(seq "$startup_runs"); do
        for k in $(seq 0 $((nsubjects - 1))); do
            s=${subjects[$(((i + k) % nsubjects))]}
            line=$(launch "${displays[0]}" "$s")
            v=$(field startup_ms "$line")
            [ -n "$v" ] && sample startup "$s" "$v" || log "$s: no start-up figure ($line)"
            v=$(field drawn_ms "$line")
            [ -z "$v" ] || sample drawn "$s" "$v"
        done
    done
fi

# --- 2, 3. idle memory and CPU ------------------------------------------------
# Each program idles on a display of its own. With four CPUs or more the
# idle rounds run beside figures 4 to 6 (which never use more than about
# one): the programs idle side by side all the same, and the run is some
# six minutes shorter. With fewer CPUs they run alone. Тикалон idles twice:
# with its main window shown, and with the compact clock shown ("compact",
# F1 pressed once the main window is mapped); the aimed floor is bare Qt
# refreshed by one timer aimed at each whole second.
idle_subjects=(ours compact aimed bare font clocks)

# show_compact DISPLAY: F1 in the main window once it is mapped. There is
# no window manager: the focus is given to it directly.
show_compact() {
    local id= deadline=$((SECONDS + 20))
    until id=$(DISPLAY=$1 xdotool search --onlyvisible --name '^Тикалон$' 2>/dev/null | head -1) && [ -n "$id" ]; do
        [ $SECONDS -lt $deadline ] || { log "compact: no main window on $1"; return 0; }
        sleep 0.1
    done
    DISPLAY=$1 xdotool windowfocus --sync "$id" key F1 >/dev/null 2>&1 || true
    poll 10 env DISPLAY="$1" xdotool search --onlyvisible --name '^Свёрнутый$' || log "compact: F1 did not show the compact clock on $1"
}

idle_figures() {
    local i k s line v running display key keys
    log "2, 3. idle: $idle_rounds rounds of ${settle_seconds} s + ${idle_seconds} s, the ${#idle_subjects[@]} side by side"
    for i in $(seq "$idle_rounds"); do
        running=()
        for k in $(seq 0 $((${#idle_subjects[@]} - 1))); do
            s=${idle_subjects[$k]}
            display=${displays[$((k + 1))]}
            launch "$display" "$s" --rss-at "$settle_seconds" --cpu-for "$idle_seconds" >"$work/idle-$s-$i" &
            running+=($!)
            [ "$s" != compact ] || show_compact "$display"
            sleep 1.5 # start-up bursts apart
        done
        wait "${running[@]}"
        for s in "${idle_subjects[@]}"; do
            line=$(cat "$work/idle-$s-$i")
            v=$(field rss_kb "$line")
            [ -n "$v" ] || { log "$s: no idle figures ($line)"; continue; }
            # The compact clock's rows are Тикалон's; the references stand beside both.
            case "$s" in
                ours) sample rss_idle ours "$v"; keys=(idle) ;;
                compact) keys=(idle_compact); s=ours ;;
                *) sample rss_idle "$s" "$v"; keys=(idle idle_compact) ;;
            esac
            for key in "${keys[@]}"; do
                sample "cpu_$key" "$s" "$(field cpu_ms_per_min "$line")"
                sample "vcsw_$key" "$s" "$(field vcsw_per_s "$line")"
                # How long after the wall clock's second the window was drawn (a clock of seconds).
                v=$(field redraw_ms_median "$line")
                [ -z "$v" ] || [ "$s" = clocks ] || sample "redraw_$key" "$s" "$v"
                v=$(field redraw_ms_max "$line")
                [ -z "$v" ] || [ "$s" = clocks ] || sample "redraw_max_$key" "$s" "$v"
            done
        done
    done
}
idle_beside=0
idle_job=
if wanted 2 || wanted 3; then
    if [ "$(nproc)" -ge 4 ] && { wanted 4 || wanted 5 || wanted 6; }; then
        idle_beside=1
        idle_figures &
        idle_job=$!
    else
        idle_figures
    fi
fi

# --- melodies: five seconds of a tune that sounds from its first sample ------
# The end-to-end tests' helpers: the tone maker here, the windows in alarm.sh.
# shellcheck source=tests/e2e/lib.sh
source "$repo/tests/e2e/lib.sh"
media=$work/media
make_media() {
    e2e_tone "$media/melody.wav" 5 660
    ffmpeg -loglevel error -y -i "$media/melody.wav" -c:a libmp3lame -b:a 128k "$media/melody.mp3"
    ffmpeg -loglevel error -y -i "$media/melody.wav" -c:a wmav2 -b:a 128k "$media/melody.wma"
    # A format-0 MIDI file: ten quarter notes at 120 bpm on the piano.
    local track="" note
    for note in 48 4c 4f 54 4f 4c 48 4c 4f 54; do track+="0090${note}64836080${note}40"; done
    track+="00ff2f00"
    local hex="4d546864000000060000000101e04d54726b$(printf '%08x' $((${#track} / 2)))$track"
    printf "$(sed 's/../\\x&/g' <<<"$hex")" >"$media/melody.mid"
}
formats=(wav mp3 wma mid)
make_media

# --- 4, 5. time to sound and memory while playing (the player alone) ---------
# Each run: our player and the sound floor, taking turns, in processes of
# their own. MIDI gets ten plays, for the memory left after each.
sound_figures() { # sound_figures WHO PROGRAM FORMAT
    local who=$1 program=$2 f=$3 later=3 line play ms calls first_idle=
    [ "$f" != mid ] || later=9
    while read -r line; do
        play=$(field play "$line")
        ms=$(field ms "$line")
        calls=$(field call_us "$line")
        [ -z "$calls" ] || sample "call_longest" "$who" "$calls"
        [ -z "$(field fallback "$line")" ] || log "$who $f: the player fell back to its beep"
        if [ "$play" = 1 ]; then
            sample "tts_first_$f" "$who" "$ms"
            sample "rss_player_$f" "$who" "$(field rss_kb "$line")"
            first_idle=$(field idle_rss_kb "$line")
        else
            sample "tts_later_$f" "$who" "$ms"
        fi
        if [ "$f" = mid ] && [ "$play" = 10 ] && [ -n "$first_idle" ]; then
            sample rss_growth_mid "$who" "$(($(field idle_rss_kb "$line") - first_idle))"
        fi
    done < <("$program" "$media/melody.$f" "$later" 2>>"$work/$who-sound.log")
}
if wanted 4 || wanted 5; then
    # Warm, as the windows are: the decoders' pages and the sound font.
    warming=()
    for f in "${formats[@]}"; do
        "$build/bench/time_to_sound" "$media/melody.$f" 0 >/dev/null 2>&1 &
        warming+=($!)
        "$build/bench/sound_floor" "$media/melody.$f" 0 >/dev/null 2>&1 &
        warming+=($!)
    done
    wait "${warming[@]}" || true
    log "4, 5. time to sound: $sound_runs processes per format and program, 1 first play and 3 later plays each (MIDI 9)"
    for i in $(seq "$sound_runs"); do
        for f in "${formats[@]}"; do
            if [ $((i % 2)) = 1 ]; then
                sound_figures ours "$build/bench/time_to_sound" "$f"
                sound_figures sound "$build/bench/sound_floor" "$f"
            else
                sound_figures sound "$build/bench/sound_floor" "$f"
                sound_figures ours "$build/bench/time_to_sound" "$f"
            fi
        done
    done
fi

# --- 5, 6. the real program ringing a real alarm -----------------------------
if wanted 5 || wanted 6; then
    # shellcheck source=bench/alarm.sh
    source "$here/alarm.sh"
    alarm_figures
fi

[ -z "$idle_job" ] || wait "$idle_job"

# --- the table ---------------------------------------------------------------
table=$work/table.md
"$here/table.sh" "$samples" ${before:+"$before"} >"$table"
{
    echo
    echo "Machine: $(nproc) CPUs usable (of $(getconf _NPROCESSORS_ONLN)), $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)," \
        "$(free -g | awk '/^Mem:/ {print $2}') GiB memory, Debian $(cat /etc/debian_version)," \
        "load average at the end $(cut -d' ' -f1-3 /proc/loadavg)."
    [ -z "$before" ] || echo "Before: the samples of build $(cat "$(dirname -- "$before")/build" 2>/dev/null || echo '?') ($before), each divided by its own run's floor."
    echo "Build: $built," \
        "Release. Mode: $([ $quick = 1 ] && echo quick || echo full), $(((SECONDS - began) / 60)) min $(((SECONDS - began) % 60)) s$([ $idle_beside = 1 ] && echo ', figures 2 and 3 beside 4 to 6')."
} >>"$table"
cat "$table"
if [ $save = 1 ]; then
    {
        echo "# Latest benchmark results"
        echo
        echo "Made by \`bench/run.sh$([ $quick = 1 ] && echo ' --quick')\` on $(date -u +%Y-%m-%d). What each figure means: README.md."
        [ -z "${BENCH_NOTE:-}" ] || echo "$BENCH_NOTE"
        echo "References: bare Qt $(dpkg-query -W -f='${Version}' libqt6widgets6 2>/dev/null) (bench/bare_qt/)," \
            "the font floor (bench/font_floor/: bare Qt with Тикалон's fonts, fontconfig started on a thread)," \
            "the sound floor (bench/sound_floor.cpp: GStreamer $(dpkg-query -W -f='${Version}' libgstreamer1.0-0 2>/dev/null), playbin into pulsesink, kept in READY)" \
            "and GNOME Clocks $(dpkg-query -W -f='${Version}' gnome-clocks 2>/dev/null) with GSK_RENDERER=cairo GDK_DEBUG=gl-disable GTK_A11Y=none, under Xvfb."
        echo
        cat "$table"
    } >"$here/RESULTS.md"
    log "written to bench/RESULTS.md"
fi
