#!/usr/bin/env bash
# A damaged install: the melody player beside the program is cut short, as
# a full disk during an upgrade leaves it, or missing. The clock starts and
# runs all the same, says once which file is wrong, and its alarm still
# rings: the display's bell stands in for the melody.
# Usage: fault_player_missing.sh PROGRAM
source "$(dirname -- "$0")/lib.sh"
e2e_init "$1"
e2e_require_sound

real_player=$(dirname -- "$TIKALON_BIN")/tikalon-player
[ -x "$real_player" ] || e2e_fail "no melody player beside $TIKALON_BIN"
e2e_tone "$E2E_WORK/cwd/melody.wav" 3 440

# install DAMAGE: a copy of the program with its player damaged that way.
install() {
    local dir=$E2E_WORK/install-$1
    mkdir -p "$dir"
    cp "$TIKALON_BIN" "$dir/tikalon"
    case $1 in
        # Installed, the player carries no debugging sections: half of it is
        # half of its code.
        cut) objcopy --strip-debug "$real_player" "$dir/whole"
             head -c $(($(stat -c %s "$dir/whole") / 2)) "$dir/whole" >"$dir/tikalon-player"
             chmod +x "$dir/tikalon-player" ;;
        text) echo "not a program" >"$dir/tikalon-player"; chmod +x "$dir/tikalon-player" ;;
        missing) ;;
    esac
    TIKALON_BIN=$dir/tikalon
}

for damage in cut text missing; do
    install "$damage"
    : >"$E2E_ARTIFACTS/program.log"
    e2e_clock "$(e2e_seconds_until '2026-12-18 06:59:30')"
    e2e_launch
    # A player missing from beside the program is looked for where an
    # install puts it, and named there.
    named=$E2E_WORK/install-$damage/tikalon-player
    [ "$damage" != missing ] || named=$E2E_WORK/libexec/tikalon/tikalon-player
    said() { grep -qF "the melody player \"$named\" cannot be started" "$E2E_ARTIFACTS/program.log"; }
    e2e_poll 20 said || e2e_fail "the clock does not say that its player ($damage) cannot be started"
    alarm=$(e2e_fake_second 15)
    e2e_alarms "$alarm" "" 3
    e2e_poll 30 e2e_reached "$(e2e_calc "$(e2e_real_time "$alarm") + 3")"
    e2e_alive "$E2E_PID" || e2e_fail "the clock ended with its player $damage"
    lines=$(grep -c "cannot be started" "$E2E_ARTIFACTS/program.log")
    [ "$lines" = 1 ] || e2e_fail "the clock says $lines times that its player cannot be started"
    e2e_stop_music "$E2E_MAIN" || e2e_fail "cannot choose \"Стоп музыка\""
    e2e_log "player $damage: what the program wrote:"
    sed 's/^/    /' "$E2E_ARTIFACTS/program.log"
    e2e_finish "$E2E_MAIN" 10
done
