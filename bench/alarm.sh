# Sourced by bench/run.sh: figures 5 and 6 with the real program.
alarm_figures() {
    log "5, 6. the real program's alarm: not measured yet"
}
