#!/usr/bin/env bash
# The tests' desktop (env.sh) counts as ready only once its window manager
# manages windows. openbox owns the screen (_NET_SUPPORTING_WM_CHECK) long
# before that, and a window mapped in between may stay unmapped for good: a
# test then sees "the main window does not appear", now and then, on a busy
# machine. Here openbox is held in gdb where it begins to manage the
# screen's windows (its one call of XQueryTree): there the screen is owned,
# yet the desktop must not be ready. Once openbox goes on, it must be, and
# the program's main window must appear.
# Usage: desktop_ready.sh PROGRAM
here=$(dirname -- "$0")
source "$here/env.sh"
set -u

skip() {
    if [ "${TIKALON_E2E_REQUIRE:-0}" = 1 ]; then
        echo "desktop_ready.sh: FAIL: $* (and TIKALON_E2E_REQUIRE=1)" >&2
        exit 1
    fi
    echo "desktop_ready.sh: SKIP: $*" >&2
    exit 77
}
for tool in Xvfb openbox gdb; do
    command -v "$tool" >/dev/null || skip "no $tool (scripts/install-deps.sh test)"
done

work=$(mktemp -d /tmp/tikalon-e2e-ready.XXXXXX)
trap 'e2e_env_stop; rm -rf "$work"' EXIT
# What both checks say while openbox is held; the desktop's folder is the
# one its configuration lies in.
cat >"$work/held.sh" <<EOF
source "$here/env.sh"
dir=\${XDG_CONFIG_HOME%/home/config}
{ e2e_env_wm_running && echo "the screen is owned"; e2e_env_wm_ready "\$dir" && echo "ready"; } >"$work/held"
EOF
unset TIKALON_E2E_DISPLAY
E2E_ENV_WM_UNDER=(gdb -batch -nx -ex 'set breakpoint pending on' -ex 'break XQueryTree' -ex run
    -ex "shell bash '$work/held.sh'" -ex delete -ex continue --args)
e2e_env_start || { echo "desktop_ready.sh: FAIL: no desktop" >&2; exit 1; }
[ -e "$work/held" ] || { echo "desktop_ready.sh: FAIL: openbox was never held in XQueryTree" >&2; exit 1; }
echo "while openbox was held: $(tr '\n' ',' <"$work/held")"
grep -qx "the screen is owned" "$work/held" || { echo "desktop_ready.sh: FAIL: held before it owned the screen" >&2; exit 1; }
if grep -qx ready "$work/held"; then
    echo "desktop_ready.sh: FAIL: the desktop counted as ready before openbox managed windows" >&2
    exit 1
fi

# In a process of its own: lib.sh's cleanup signals only that process's children.
bash -c 'source "$1/lib.sh"
    e2e_init "$2"
    e2e_launch
    e2e_log "main window $E2E_MAIN on the desktop once ready"
    e2e_finish "$E2E_MAIN"' desktop_ready.sh "$here" "$1"
