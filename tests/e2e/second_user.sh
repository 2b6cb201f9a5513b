#!/usr/bin/env bash
# Another user on the same machine and display cannot stop this user's clock
# from starting. Without a session bus and without XDG_RUNTIME_DIR (a plain
# su or ssh session), another user listens where such a start used to look
# for a running clock in the shared temporary folder, and has made the
# folder that the start would make there for itself; then the runtime folder
# given is the other user's. Each time the start shows its main window and
# keeps running, nothing of the other user's hears from it, and in the
# second case it answers a later start of its own user from a folder of its
# own. Needs root, to make the other user (a throwaway system user).
# Usage: second_user.sh PROGRAM
source "$(dirname -- "$0")/lib.sh"
e2e_init "$1"
if [ "$(id -u)" != 0 ]; then
    e2e_log "SKIP: only root can make another user for this test"
    exit "$E2E_SKIP"
fi
# The system's own Python: the other user can reach no one's private one.
python=/usr/bin/python3
[ -x "$python" ] || e2e_fail "python3 is not installed"

other=tikalon-e2e-$$
useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$other" \
    || e2e_fail "cannot make the user $other"
trap 'e2e_cleanup; userdel "$other" 2>/dev/null' EXIT
other_uid=$(id -u "$other")
e2e_log "the other user: $other (uid $other_uid)"

# A shared temporary folder of the test's own, as /tmp is: anyone may make
# names in it.
chmod 711 "$E2E_WORK"
shared=$E2E_WORK/tmp
mkdir -m 1777 "$shared"
export TMPDIR=$shared
export DBUS_SESSION_BUS_ADDRESS=unix:path=$E2E_WORK/no-session-bus
unset XDG_RUNTIME_DIR
display=${DISPLAY%.*}
display=${display//[^A-Za-z0-9.-]/_}

# listen_as_other LOG PATH...: the other user listens at each PATH (open to
# anyone) and logs every connection to LOG.
listen_as_other() {
    local log=$1; shift
    setpriv --reuid="$other_uid" --regid="$(id -g "$other")" --clear-groups "$python" -c '
import os, selectors, socket, sys
log = open(sys.argv[1], "a", buffering=1)
watch = selectors.DefaultSelector()
for path in sys.argv[2:]:
    s = socket.socket(socket.AF_UNIX)
    s.bind(path)
    os.chmod(path, 0o777)
    s.listen(8)
    watch.register(s, selectors.EVENT_READ)
log.write("listening\n")
while True:
    for key, _ in watch.select():
        key.fileobj.accept()
        log.write("connection at %s\n" % key.fileobj.getsockname())
' "$log" "$@" &
    E2E_BG_PIDS+=($!)
    _listening() { grep -q '^listening$' "$log"; }
    e2e_poll 10 _listening || e2e_fail "the other user's listener does not start: $(cat "$log" 2>/dev/null)"
}

as_other() { setpriv --reuid="$other_uid" --regid="$(id -g "$other")" --clear-groups "$@"; }

# expect_own_clock LOG WHAT: the program started last shows its main window
# and runs on, and the other user's listener heard nothing.
expect_own_clock() {
    e2e_wait_main
    e2e_alive "$E2E_PID" || e2e_fail "$2: the program ended"
    if grep -q '^connection' "$1"; then
        e2e_fail "$2: the program reached the other user's listener: $(grep '^connection' "$1")"
    fi
    e2e_log "$2: the main window is shown, the other user's listener heard nothing"
}

# 1. The names in the shared folder, taken by the other user first: the
# socket name this user's start looked for, and the folder it would make.
log=$shared/listener-1.log
as_other mkdir -m 777 "$shared/tikalon-$(id -u)"
listen_as_other "$log" "$shared/tikalon-$display-$(id -u)" "$shared/tikalon-$(id -u)/tikalon-$display"
e2e_launch
expect_own_clock "$log" "the other user's names in the shared folder"
said=$(grep -c "tikalon-$(id -u)" "$E2E_ARTIFACTS/program.log")
[ "$said" = 1 ] || e2e_fail "the program says $said lines about the other user's folder: $(cat "$E2E_ARTIFACTS/program.log")"
e2e_log "and it says so: $(grep "tikalon-$(id -u)" "$E2E_ARTIFACTS/program.log")"
e2e_finish "$E2E_MAIN"

# 2. XDG_RUNTIME_DIR is the other user's folder, with a listener in it.
rm -rf "${shared:?}/tikalon-$(id -u)"
theirs=$shared/theirs
as_other mkdir -m 700 "$theirs"
log=$shared/listener-2.log
listen_as_other "$log" "$theirs/tikalon-$display"
e2e_launch XDG_RUNTIME_DIR="$theirs"
expect_own_clock "$log" "XDG_RUNTIME_DIR of the other user's"
own=$shared/tikalon-$(id -u)
[ "$(stat -c '%u %a' "$own")" = "$(id -u) 700" ] || e2e_fail "the folder $own is $(stat -c '%U %a' "$own")"
[ -S "$own/tikalon-$display" ] || e2e_fail "the program answers at no socket in $own"
(cd "$E2E_WORK/cwd" && exec env XDG_RUNTIME_DIR="$theirs" "$TIKALON_BIN") >>"$E2E_ARTIFACTS/second.log" 2>&1 &
later=$!
E2E_BG_PIDS+=($later)
e2e_poll 10 e2e_gone "$later" || e2e_fail "a later start of this user's still runs after 10 s"
wait "$later" || e2e_fail "a later start of this user's ended with status $?"
grep -q '^connection' "$log" && e2e_fail "the later start reached the other user's listener"
e2e_log "a later start of this user's handed over to the clock at $own/tikalon-$display"
e2e_finish "$E2E_MAIN"
