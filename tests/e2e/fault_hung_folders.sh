#!/usr/bin/env bash
# Shares that stop answering, as network mounts do when their server has
# gone: one whose size never comes (statfs) mounted beside the program, and
# the program's own start folder on one whose listing never comes (readdir).
# The first lies under /mnt, where the drive list offers it. The clock shows
# and its face ticks, also once the alarm watch's first tick has made the
# melody choosers over that folder, with "Время звонков" open and with a
# melody chooser open; standard error names the folder once; the window
# thread's longest stall is logged; closing the main window ends the
# program's window thread at once, its readers stuck in the share once the
# shares go. Needs root and /dev/fuse (skipped without them); the shares
# live in a mount namespace of the test's own.
# Usage: fault_hung_folders.sh PROGRAM
source "$(dirname -- "$0")/lib.sh"
e2e_private_mounts "$@"
e2e_init "$1"
e2e_require_fuse
command -v sox >/dev/null || e2e_fail "no sox (scripts/install-deps.sh test)"

melody=$E2E_WORK/tone.wav
sox -n -r 44100 -c 2 -b 16 "$melody" synth 1 sine 660 2>/dev/null || e2e_fail "sox cannot make a melody"
# A /mnt of the namespace's own, so that nothing of the machine's is hidden.
mount -t tmpfs tikalon-e2e-mnt /mnt || e2e_fail "cannot mount a /mnt of the test's own"
e2e_hung_share /mnt/share statfs "far.wav=$melody"
# The program starts in the share: e2e_start_program changes into cwd.
e2e_hung_share "$E2E_WORK/cwd" readdir "alarm.wav=$melody"
folder=$E2E_WORK/cwd

e2e_stall_env
e2e_launch "${E2E_STALL_ENV[@]}"
main=$E2E_MAIN
started=$(e2e_now)
e2e_face_ticks "$main" "after start-up"

# The watch's first tick makes the choosers, which list the start folder.
silent="^tikalon: the folder $folder did not answer within 1000 ms; shown as empty until asked again\$"
e2e_poll 20 grep -q "$silent" "$E2E_ARTIFACTS/program.log" \
    || e2e_fail "standard error does not say that the start folder did not answer"
e2e_face_ticks "$main" "once the choosers are made over the start folder"

e2e_toolbar "$main" 2 0 2 || e2e_fail "the menu \"Настройка\" does not work"
dialog=$(e2e_wait_window "Время звонков") || e2e_fail "\"Время звонков\" does not open the alarm-times dialog"
e2e_face_ticks "$main" "with the alarm-times dialog open"

# The first alarm switched on, which enables its melody button.
e2e_activate "$dialog" || e2e_fail "the alarm-times dialog cannot be made active"
e2e_press_changes "$dialog" Form2.Check1 || e2e_fail "the first alarm's check box does not change when clicked"
e2e_press "$dialog" Form2.Picture1 || e2e_fail "the first melody button cannot be pressed"
chooser=$(e2e_wait_window "Выбор мелодии") || e2e_fail "the first melody button does not open the chooser"
e2e_face_ticks "$main" "with the melody chooser open"
e2e_shot "$chooser" "$E2E_ARTIFACTS/chooser.png"

e2e_stall_report "$started" "$(e2e_now)" hung-share
lines=$(grep -c "$silent" "$E2E_ARTIFACTS/program.log")
[ "$lines" = 1 ] || e2e_fail "standard error names the start folder $lines times, not once"
grep "^tikalon: " "$E2E_ARTIFACTS/program.log" | sed 's/^/    /'

# A reader the share never answered stays in the kernel (no signal ends
# it) until the share goes: the main thread ends at once, the process then.
e2e_close "$main"
e2e_poll 10 e2e_gone "$E2E_PID" || e2e_fail "the program still runs 10 s after its main window was closed"
e2e_log "the program's main thread ended"
e2e_end_shares
e2e_expect_exit 20 "once the shares were gone"
e2e_log "ended with status 0"
