#!/usr/bin/env bash
# Installs what is missing, builds Тикалон and runs every test through CTest:
#  1. the unit and widget tests (label "unit") in build/, and a copy of the
#     sources built and tested in a folder named "-x $d ä b" (label "checkout");
#  2. the end-to-end tests (label "e2e") against build/, side by side, each
#     under an X server, a window manager and a sound server of its own;
#  3. the unit tests built with AddressSanitizer and UndefinedBehaviorSanitizer
#     in build-asan/, where any sanitizer report fails the run;
#  4. the melody player's tests built with ThreadSanitizer in build-tsan/;
#  5. that the run left nothing in /tmp and /run/lock.
# Exits non-zero if any stage fails.
set -uo pipefail
cd -- "$(dirname -- "$0")" || exit 1
root=$PWD
jobs=$(nproc)
failed=()
summaries=()

stage() { printf '\n==== %s\n' "$*"; }

build() {
    local dir=$1; shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" && cmake --build "$dir" -j"$jobs"
}

# run_ctest NAME CTEST-ARGS...: runs ctest, keeps its summary line.
run_ctest() {
    local name=$1; shift
    local log
    log=$(mktemp)
    ctest --output-on-failure "$@" 2>&1 | tee "$log"
    local status=${PIPESTATUS[0]}
    summaries+=("$name: $(grep -E 'tests passed|No tests were found' "$log" | tail -n 1)")
    rm -f "$log"
    return "$status"
}

# show_reports DIR WHAT: prints the sanitizer reports in DIR; any fails the run.
# A process killed just as its sanitizer opened the report (a player the
# clock gives up on, say) leaves an empty file: named, but not a report.
show_reports() {
    local report found=0
    for report in "$1"/*; do
        [ -e "$report" ] || continue
        if [ ! -s "$report" ]; then
            echo "$2: an empty report file, $report (its process ended before it wrote one)"
            continue
        fi
        [ "$found" = 1 ] || echo "$2:"
        found=1
        echo "--- $report"
        cat "$report"
    done
    [ "$found" = 0 ] || failed+=("$2")
}

# What /tmp and /run/lock hold before the run: the run must add nothing.
shared_before=$(tests/leftovers.sh list)

stage "packages"
scripts/install-deps.sh build run test || { echo "installing packages failed" >&2; exit 1; }
# The first GStreamer start after plugins are installed rebuilds the registry.
gst-inspect-1.0 >/dev/null 2>&1

stage "build (build/)"
built=1
build build || { built=0; failed+=("build"); }

# The sanitizer builds (stages 3 and 4) go on in the background, at a lower
# priority, while the tests of build/ run: those mostly wait for real time.
# Their output is shown in their own stages.
logs=$(mktemp -d)
sanitizer_builds() {
    build build-asan -DTIKALON_SANITIZE=ON >"$logs/asan.log" 2>&1
    echo $? >"$logs/asan.status"
    cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTIKALON_TSAN=ON >"$logs/tsan.log" 2>&1 \
        && cmake --build build-tsan -j"$jobs" --target tst_sound tst_reliability_melodies tst_sound_threads \
            tst_play_policy tst_player_host tst_melody_file \
            tst_reliability_chooser tst_alarms_melody_chooser >>"$logs/tsan.log" 2>&1
    echo $? >"$logs/tsan.status"
}
# A process group of its own, so that it is stopped whole.
jobs=$jobs logs=$logs setsid nice -n 10 bash -c "$(declare -f build sanitizer_builds); sanitizer_builds" </dev/null &
builder=$!
stop_builder() {
    kill -- -"$builder" 2>/dev/null
    wait "$builder" 2>/dev/null
    rm -rf "$logs"
}
trap stop_builder EXIT

if [ "$built" = 1 ]; then
    stage "unit and widget tests, and a checkout in an awkward folder (build/)"
    run_ctest "unit" --test-dir build -L 'unit|checkout' -j"$jobs" --timeout 900 || failed+=("unit tests")

    # Each test starts its own X server, window manager and sound server
    # (tests/e2e/run.sh), so they run side by side.
    stage "end-to-end tests (build/, each under its own Xvfb + openbox + PulseAudio)"
    artifacts=build/tests/e2e/artifacts
    rm -rf "$artifacts"
    TIKALON_E2E_REQUIRE=1 run_ctest "e2e" --test-dir build -L e2e -j"$jobs" --timeout 900 || failed+=("end-to-end tests")
    if [ -s "$artifacts/alarm_rings/alarm-delay-seconds" ]; then
        summaries+=("alarm: the melody began $(cat "$artifacts/alarm_rings/alarm-delay-seconds") s after the alarm's second")
    fi
    if [ -s "$artifacts/periodic_chime/chime-after-seconds" ]; then
        summaries+=("periodic chime: the melody began $(cat "$artifacts/periodic_chime/chime-after-seconds") s after \"принять\"")
    fi
fi
# Nothing else runs now: the rest of the builds at full priority.
renice -n 0 -g "$builder" >/dev/null 2>&1
wait "$builder"

stage "sanitizer build (build-asan/)"
cat "$logs/asan.log"
if [ "$(cat "$logs/asan.status" 2>/dev/null)" = 0 ]; then
    stage "unit and widget tests under AddressSanitizer and UndefinedBehaviorSanitizer"
    reports=$root/build-asan/sanitizer-reports
    rm -rf "$reports"
    mkdir -p "$reports"
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1:log_path=$reports/asan" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan" \
    LSAN_OPTIONS="suppressions=$root/tests/sanitizer/lsan.supp:print_suppressions=0" \
        run_ctest "unit (sanitizers)" --test-dir build-asan -L unit -j"$jobs" --timeout 1800 \
        || failed+=("unit tests under sanitizers")
    show_reports "$reports" "sanitizer reports"
else
    failed+=("sanitizer build")
fi

stage "ThreadSanitizer build of the player's and the choosers' tests (build-tsan/)"
cat "$logs/tsan.log"
if [ "$(cat "$logs/tsan.status" 2>/dev/null)" = 0 ]; then
    stage "the player's tests under ThreadSanitizer"
    reports=$root/build-tsan/sanitizer-reports
    rm -rf "$reports"
    mkdir -p "$reports"
    # The tests start ffmpeg, which execs at once after the fork. What the
    # uninstrumented libraries do among themselves is left out (see tsan.supp).
    G_SLICE=always-malloc \
    TSAN_OPTIONS="halt_on_error=1:die_after_fork=0:ignore_noninstrumented_modules=1:log_path=$reports/tsan:suppressions=$root/tests/sanitizer/tsan.supp" \
        run_ctest "sound (ThreadSanitizer)" --test-dir build-tsan -L sound -j"$jobs" --timeout 900 \
        || failed+=("player tests under ThreadSanitizer")
    # The choosers ask the volumes on threads of their own.
    TSAN_OPTIONS="halt_on_error=1:ignore_noninstrumented_modules=1:log_path=$reports/tsan:suppressions=$root/tests/sanitizer/tsan.supp" \
        run_ctest "choosers (ThreadSanitizer)" --test-dir build-tsan -R '^(tst_reliability_chooser|tst_alarms_melody_chooser)$' \
        --timeout 900 || failed+=("chooser tests under ThreadSanitizer")
    show_reports "$reports" "ThreadSanitizer reports"
else
    failed+=("ThreadSanitizer build")
fi
trap - EXIT
stop_builder

stage "what the run left in /tmp and /run/lock"
tests/leftovers.sh check <(printf '%s\n' "$shared_before") || failed+=("files left behind")

stage "summary"
for line in "${summaries[@]}"; do
    echo "$line"
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "FAILED: ${failed[*]}"
    exit 1
fi
echo "all stages passed"
