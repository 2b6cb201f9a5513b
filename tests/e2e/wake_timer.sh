#!/usr/bin/env bash
# The machine is woken for an alarm: with an alarm armed, the program's wake
# helper holds one kernel alarm timer (clock id 8, CLOCK_REALTIME_ALARM) that
# expires a minute before the alarm's second; an earlier alarm switched on
# moves it, switched off moves it back; with both off, and after
# "Очистить", no timer is held at all,
# and the helper ends with the program. Then, as an ordinary user, whom the
# system refuses the timer: one line says so, and the clock runs on. The
# suspend itself is not tried: the machine has no real-time clock to wake it.
# Needs root (the capability, and another user).
# Usage: wake_timer.sh PROGRAM
source "$(dirname -- "$0")/lib.sh"
e2e_init "$1"
if [ "$(id -u)" != 0 ]; then
    e2e_log "SKIP: only root holds CAP_WAKE_ALARM without the package, and can make another user"
    exit "$E2E_SKIP"
fi
E2E_CONTROLS[Form2.Command3]="2040 600 1335 255"
# The real clock: the kernel's timer runs on it.
E2E_CLOCK_OFFSET=0
e2e_tone "$E2E_WORK/cwd/melody.wav" 2

# helper_pid: the program's wake helper.
helper_pid() { pgrep -P "$E2E_PID" -x tikalon-wake; }

# alarm_timer PID: "SECONDS NANOSECONDS" left on the helper's alarm timer,
# nothing when it holds none; fails when it holds another kind or several.
alarm_timer() {
    local fd info found=
    for fd in /proc/"$1"/fd/*; do
        [ "$(readlink "$fd")" = "anon_inode:[timerfd]" ] || continue
        [ -z "$found" ] || { e2e_log "the helper holds more than one timer"; return 1; }
        info=$(cat "/proc/$1/fdinfo/${fd##*/}")
        grep -q '^clockid: 8$' <<<"$info" || { e2e_log "a timer not on CLOCK_REALTIME_ALARM: $info"; return 1; }
        found=$(sed -n 's/^it_value: (\([0-9]*\), \([0-9]*\))$/\1 \2/p' <<<"$info")
        [ -n "$found" ] || { e2e_log "no it_value in: $info"; return 1; }
    done
    echo "$found"
}

# expect_timer_for SECOND WHAT: within 3 s, the helper's timer expires
# between 61 and 59 s before that second.
expect_timer_for() {
    local second=$1 before left after expiry
    _timer_for() {
        before=$(e2e_now)
        left=$(alarm_timer "$helper") || return 1
        after=$(e2e_now)
        [ -n "$left" ] || return 1
        expiry=$(e2e_calc "${left% *} + ${left#* } / 1e9")
        e2e_true "$before + $expiry >= $second - 61 && $after + $expiry <= $second - 59"
    }
    e2e_poll 3 _timer_for || e2e_fail "$2: no alarm timer 60 s before $(date -d "@$second" +%T) (left: ${left:-none})"
    e2e_log "$2: the alarm timer expires $(e2e_calc "$second - $after - $expiry") s before $(date -d "@$second" +%T)"
}

no_timer() { [ -z "$(alarm_timer "$helper")" ]; }

e2e_launch
first=$(e2e_fake_second 300)
e2e_alarms "$first" "" 200
helper=$(e2e_poll 3 helper_pid && helper_pid) || e2e_fail "no wake helper runs with an alarm armed"
e2e_log "the wake helper: pid $helper"
grep -q '^Seccomp:[[:space:]]*2$' "/proc/$helper/status" || e2e_fail "the wake helper runs unconfined"
expect_timer_for "$first" "the first alarm armed"

second=$(e2e_fake_second 240)
e2e_alarms "" "$second" 150
expect_timer_for "$second" "an earlier second alarm"

# in_dialog CONTROL...: opens "Время звонков", presses each control, and
# "Принять" last when it is among them.
in_dialog() {
    local dialog control
    e2e_toolbar "$E2E_MAIN" 2 0 2 || e2e_fail "the menu \"Настройка\" does not work"
    dialog=$(e2e_wait_window "Время звонков") || e2e_fail "\"Время звонков\" does not open the dialog"
    for control in "$@"; do
        e2e_activate "$dialog" || e2e_fail "the dialog does not become active"
        case "$control" in
            Form2.Check*) e2e_press_changes "$dialog" "$control" || e2e_fail "$control does not change" ;;
            *) e2e_press "$dialog" "$control" || e2e_fail "cannot press $control" ;;
        esac
    done
    case " $* " in
        *" Form2.Command2 "*) e2e_wait_hidden "$dialog" 10 || e2e_fail "\"Принять\" leaves the dialog shown" ;;
    esac
}

in_dialog Form2.Check2 Form2.Command2
expect_timer_for "$first" "the second alarm switched off"
in_dialog Form2.Check1 Form2.Command2
e2e_poll 3 no_timer || e2e_fail "the helper still holds a timer with both alarms off: $(alarm_timer "$helper")"
e2e_log "both alarms switched off: the helper holds no timer"
in_dialog Form2.Check1 Form2.Command2
expect_timer_for "$first" "the first alarm switched on again"
# "Очистить" empties its stored time: nothing is armed.
in_dialog Form2.Command3
e2e_poll 3 no_timer || e2e_fail "the helper still holds a timer after \"Очистить\": $(alarm_timer "$helper")"
e2e_log "\"Очистить\": the helper holds no timer"
e2e_alive "$helper" || e2e_fail "the wake helper ended with nothing armed"
grep -q 'will not be woken' "$E2E_ARTIFACTS/program.log" && e2e_fail "the program says it will not wake the machine"

e2e_finish "$E2E_MAIN"
e2e_poll 5 e2e_gone "$helper" || e2e_fail "the wake helper outlives the program"
e2e_log "the wake helper ended with the program"

# An ordinary user, refused the timer: the one line, and a clock that runs on.
other=tikalon-e2e-$$
useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$other" \
    || e2e_fail "cannot make the user $other"
trap 'e2e_cleanup; userdel "$other" 2>/dev/null' EXIT
home=$E2E_WORK/home
# A runtime folder of that user's in the test's own: without one, Qt makes
# one in /tmp and leaves it there.
runtime=$E2E_WORK/runtime-other
mkdir -m 700 "$home" "$runtime" && chown "$other:" "$home" "$runtime" "$E2E_WORK/cwd"
chmod 711 "$E2E_WORK"
chmod 644 "$E2E_WORK/cwd/melody.wav"
: >"$E2E_ARTIFACTS/program.log"
# The program itself, run as that user: E2E_PID stays its process. The
# build tree may be closed to other users (a checkout in a folder of one's
# own), so a copy of the programs runs, the player and the helper beside
# the clock as in the build tree.
bin=$E2E_WORK/bin
mkdir -m 755 "$bin"
built=$(dirname -- "$TIKALON_BIN")
cp -- "$TIKALON_BIN" "$built/tikalon-player" "$built/tikalon-wake" "$bin/" || e2e_fail "cannot copy the programs"
chmod 755 "$bin"/*
cat >"$E2E_WORK/as-other" <<SCRIPT
#!/bin/sh
exec setpriv --reuid=$(id -u "$other") --regid=$(id -g "$other") --clear-groups \\
    env XDG_RUNTIME_DIR="$runtime" HOME="$home" "$bin/$(basename -- "$TIKALON_BIN")"
SCRIPT
chmod 755 "$E2E_WORK/as-other"
program=$TIKALON_BIN
TIKALON_BIN=$E2E_WORK/as-other
e2e_launch
TIKALON_BIN=$program
[ "$(stat -c %U "/proc/$E2E_PID")" = "$other" ] || e2e_fail "the program does not run as $other"
first=$(e2e_fake_second 120)
e2e_alarms "$first" "" 60
said() { grep -q 'will not be woken for an alarm' "$E2E_ARTIFACTS/program.log"; }
e2e_poll 5 said || e2e_fail "nothing says that the machine will not be woken: $(cat "$E2E_ARTIFACTS/program.log")"
line=$(grep 'will not be woken for an alarm' "$E2E_ARTIFACTS/program.log")
e2e_log "it says: $line"
[ "$(wc -l <<<"$line")" = 1 ] || e2e_fail "more than one line says it"
case "$line" in *"see the README") ;; *) e2e_fail "the line does not point to the README: $line" ;; esac
# Another change says nothing more.
e2e_alarms "" "$(e2e_fake_second 100)" 50
[ "$(grep -c 'will not be woken' "$E2E_ARTIFACTS/program.log")" = 1 ] || e2e_fail "a change says it again"
e2e_alive "$E2E_PID" || e2e_fail "the program ended without the capability"
face() { import -window "$E2E_MAIN" "$E2E_ARTIFACTS/face-$1.png"; }
face 1
ticks() { face 2; ! cmp -s "$E2E_ARTIFACTS/face-1.png" "$E2E_ARTIFACTS/face-2.png"; }
e2e_poll 5 ticks || e2e_fail "the clock face stands still without the capability"
e2e_log "without the capability the clock runs on"
e2e_finish "$E2E_MAIN"
