#!/usr/bin/env bash
# A long run of the real program: a chime every minute playing its melody,
# and the first alarm ringing every few minutes (its clock moved back to the
# alarm's time with libfaketime), each heard at a PulseAudio null sink, and
# stopped with "Стоп музыка". Once a minute, between the sounds, samples the
# program's resident memory, open file descriptors and threads. Fails if a
# chime or an alarm is not heard, or if after the first chime any sample
# lies more than 2 MB, 2 descriptors or 2 threads above the first one.
#
#   bench/soak.sh [--minutes N] [--every N] [PROGRAM]
#
# Without PROGRAM builds build-soak/ first. Starts its own X server, window
# manager and sound server (tests/e2e/env.sh). Writes soak.txt (the table)
# and the recording to $SOAK_OUT (default build-soak/soak/). Not part of the
# default test run: it takes the given minutes (30) and some more.
set -uo pipefail
here=$(cd -- "$(dirname -- "$0")" && pwd) || exit 1
repo=$(dirname -- "$here")

minutes=30
every=4
program=
while [ $# -gt 0 ]; do
    case "$1" in
        --minutes) minutes=$2; shift ;;
        --every) every=$2; shift ;;
        -*) echo "usage: bench/soak.sh [--minutes N] [--every N] [PROGRAM]" >&2; exit 2 ;;
        *) program=$1 ;;
    esac
    shift
done
if [ -z "$program" ]; then
    cmake -S "$repo" -B "$repo/build-soak" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null \
        && cmake --build "$repo/build-soak" -j"$(nproc)" --target tikalon >/dev/null || exit 1
    program=$repo/build-soak/src/tikalon
fi
out=${SOAK_OUT:-$repo/build-soak/soak}
mkdir -p "$out"

source "$repo/tests/e2e/env.sh"
e2e_env_start || exit 1
export TIKALON_E2E_ARTIFACTS=$out TIKALON_E2E_REQUIRE=1
source "$repo/tests/e2e/lib.sh"
e2e_init "$program"
trap 'e2e_cleanup; e2e_env_stop' EXIT
e2e_require_sound
# Half an hour of 16 kHz stereo is some 115 MB; 440 and 660 Hz fit well.
E2E_RATE=16000

alarm_hz=440
chime_hz=660
e2e_tone "$E2E_WORK/cwd/a-alarm.wav" 3 $alarm_hz
e2e_tone "$E2E_WORK/cwd/b-chime.wav" 2 $chime_hz

# The alarm's time, far from the clock the program starts with.
alarm=$(date -d '2026-12-18 07:30:00' +%s)
e2e_clock "$(e2e_seconds_until '2026-12-18 06:00:00')" movable

e2e_record_start
e2e_launch
pid=$E2E_PID
main=$E2E_MAIN
e2e_set_alarms "$main" "$alarm" "" 0 || e2e_fail "cannot set the alarm"
e2e_set_chime "$main" 1 1 || e2e_fail "cannot set the chime"
start=$E2E_ACCEPTED
e2e_log "chime every minute from $(date -d "@$start" +%T.%3N); alarm $(date -d "@$alarm" +%T) every $every minutes"

# until_time REALTIME: lets the run go on until then; the program's own
# timers do the work meanwhile, so this is time passing, not a wait for a
# condition.
until_time() {
    local left
    left=$(e2e_calc "$1 - $(e2e_now)")
    e2e_true "$left > 0" && sleep "$left"
}

# sample: "rss_kB fds threads" of the program: the least of three readings a
# second apart, so that a thread or descriptor that lives for a moment (the
# sound server's connection closing, a worker thread ending) is not taken
# for growth.
sample() {
    local i
    for i in 1 2 3; do
        [ "$i" = 1 ] || sleep 1
        echo "$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")" \
            "$(find "/proc/$pid/fd" -mindepth 1 -maxdepth 1 | wc -l)" \
            "$(awk '/^Threads:/ { print $2 }' "/proc/$pid/status")"
    done | awk 'NR == 1 || $1 < r { r = $1 } NR == 1 || $2 < f { f = $2 } NR == 1 || $3 < t { t = $3 }
        END { print r, f, t }'
}

# heard AT FROM TO: "delay Hz" of the first sound between two offsets of
# the recording, the delay counted from offset AT; "- -" if none.
heard() {
    local at=$1 from=$2 to=$3 onset hz
    # The frequency is measured up to 1.2 s after the onset.
    e2e_poll 30 e2e_recorded_past "$(e2e_calc "$to + 1.2")" || { echo "- -"; return; }
    onset=$(e2e_onset "$from" "$to")
    [ -n "$onset" ] || { echo "- -"; return; }
    hz=$(e2e_frequency "$(e2e_calc "$onset + 0.2")" "$(e2e_calc "$onset + 1.2")")
    printf '%.3f %s\n' "$(e2e_calc "$onset - $at")" "${hz:--}"
}

table=$out/soak.txt
printf '%-6s %-9s %-4s %-7s %-14s %-14s %s\n' minute rss_kb fds threads chime_delay_hz alarm_delay_hz \
    stopped >"$table"
missed=0
base=
for ((k = 1; k <= minutes; k++)); do
    chime=$(e2e_calc "$start + 60 * $k")
    chime_at=$(e2e_offset "$chime")
    until_time "$(e2e_calc "$chime + 2.5")"
    read -r chime_delay chime_got < <(heard "$chime_at" "$(e2e_calc "$chime_at - 0.5")" "$(e2e_calc "$chime_at + 2")")
    [ "$chime_delay" != - ] && e2e_near "$chime_got" $chime_hz || missed=$((missed + 1))

    until_time "$(e2e_calc "$chime + 23")"
    e2e_alive "$pid" || e2e_fail "the program ended in minute $k"
    read -r rss fds threads < <(sample)
    [ -n "$base" ] || base="$rss $fds $threads"

    alarm_result="-"
    stopped="-"
    if [ $(((k - 1) % every)) = 0 ] && [ "$k" -lt "$minutes" ]; then
        # Ten seconds before the ring the clock goes back to just before the alarm.
        ring=$(printf '%.0f' "$(e2e_calc "$chime + 35.5")")
        until_time $((ring - 10))
        e2e_clock_set $((alarm - ring))
        ring_at=$(e2e_offset "$ring")
        read -r alarm_delay alarm_got < <(heard "$ring_at" "$ring_at" "$(e2e_calc "$ring_at + 1.5")")
        alarm_result="$alarm_delay/$alarm_got"
        [ "$alarm_delay" != - ] && e2e_near "$alarm_got" $alarm_hz || missed=$((missed + 1))
        until_time $((ring + 8))
        e2e_stop_music "$main" || e2e_fail "\"Стоп музыка\" cannot be chosen in minute $k"
        # Silent from a second after the stop until the next chime.
        quiet_from=$(e2e_calc "$ring_at + 9.5")
        quiet_to=$(e2e_calc "$chime_at + 59.5")
        e2e_poll 60 e2e_recorded_past "$quiet_to"
        peak=$(e2e_peak "$quiet_from" "$quiet_to")
        stopped=$(e2e_true "$peak < 0.01" && echo yes || echo "no (peak $peak)")
        [ "$stopped" = yes ] || missed=$((missed + 1))
    fi
    printf '%-6s %-9s %-4s %-7s %-14s %-14s %s\n' "$k" "$rss" "$fds" "$threads" "$chime_delay/$chime_got" \
        "$alarm_result" "$stopped" | tee -a "$table"
done
e2e_record_stop

read -r base_rss base_fds base_threads <<<"$base"
read -r max_rss max_fds max_threads < <(awk 'NR > 1 { if ($2 > r) r = $2; if ($3 > f) f = $3; if ($4 > t) t = $4 }
    END { print r, f, t }' "$table")
read -r last_rss last_fds last_threads < <(tail -n 1 "$table" | awk '{ print $2, $3, $4 }')
{
    echo
    echo "after the first chime (minute 1): rss $base_rss kB, $base_fds fds, $base_threads threads"
    printf 'largest later: rss %+d kB, fds %+d, threads %+d\n' $((max_rss - base_rss)) \
        $((max_fds - base_fds)) $((max_threads - base_threads))
    printf 'at the end:    rss %+d kB, fds %+d, threads %+d\n' $((last_rss - base_rss)) \
        $((last_fds - base_fds)) $((last_threads - base_threads))
    echo "sounds missed or not stopped: $missed"
} | tee -a "$table"

e2e_finish "$main" 10
[ "$missed" = 0 ] || e2e_fail "$missed sounds were missed or not stopped (see $table)"
[ $((max_rss - base_rss)) -le 2048 ] || e2e_fail "resident memory grew by $((max_rss - base_rss)) kB"
[ $((max_fds - base_fds)) -le 2 ] || e2e_fail "open file descriptors grew by $((max_fds - base_fds))"
[ $((max_threads - base_threads)) -le 2 ] || e2e_fail "threads grew by $((max_threads - base_threads))"
e2e_log "soak passed: $minutes minutes; table in $table"
