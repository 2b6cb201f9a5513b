#!/usr/bin/env bash
# The stall meter sees the event loop: the real program, with the meter
# preloaded, is held with SIGSTOP for about 2.5 s; the meter must log a late
# wake-up of that length (the window thread waits in its loop almost all the
# time, so that is where the hold finds it), no stall near that long while
# idle, and at a normal exit a summary that counts event-loop iterations.
# Without this, a meter that no longer saw the loop (another dispatcher,
# say) would report "no stall" for every fault.
# Usage: stall_meter.sh PROGRAM
source "$(dirname -- "$0")/lib.sh"
e2e_init "$1"

e2e_stall_env
e2e_launch "${E2E_STALL_ENV[@]}"
main=$E2E_MAIN
# Let the start-up settle: the clock face turns once.
before=$(e2e_now)
e2e_poll 5 e2e_reached "$(e2e_calc "$before + 1.5")"
read -r idle _ < <(e2e_stall_max "$(e2e_calc "$before + 0.5")" "$(e2e_now)")
e2e_log "longest stall while idle: $idle ms"

kill -STOP "$E2E_PID" || e2e_fail "cannot hold the program"
held_from=$(e2e_now)
e2e_poll 5 e2e_reached "$(e2e_calc "$held_from + 2.5")"
kill -CONT "$E2E_PID"
held_until=$(e2e_now)
held_ms=$(e2e_calc "($held_until - $held_from) * 1000")
logged() { local ms; read -r ms _ < <(e2e_stall_max "$held_from" "$held_until" late) && [ "$ms" -gt 0 ]; }
e2e_poll 5 logged || e2e_fail "the meter logs no late wake-up for a hold of $held_ms ms"
read -r ms at < <(e2e_stall_max "$held_from" "$held_until" late)
read -r stall _ < <(e2e_stall_max "$held_from" "$held_until")
e2e_log "held for $held_ms ms; the meter logged a wake-up $ms ms late, due $(e2e_calc "$at - $held_from") s after the hold began (longest stall then: $stall ms)"
# The lateness is the hold, less the part of the timer's interval that
# had still to run when the hold began (at most the second to which Timer1
# is aimed).
e2e_true "$ms >= $held_ms - 1050 && $ms <= $held_ms + 100" || e2e_fail "the meter logged $ms ms late for a hold of $held_ms ms"
e2e_true "$idle < $held_ms / 2" || e2e_fail "the meter saw a stall of $idle ms while the program was idle"

program=$E2E_PID
e2e_finish "$main"
summary=$(grep "^max .* pid $program\$" "$E2E_STALL_LOG")
e2e_log "summary: $summary"
iterations=$(echo "$summary" | awk '{ print $6 }')
e2e_true "${iterations:-0} > 10" || e2e_fail "the meter counted ${iterations:-no} event-loop iterations"
