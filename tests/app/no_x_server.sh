#!/usr/bin/env bash
# Without an X server, or asked for Wayland alone, the program says so in one
# line on standard error and exits with status 1, rather than aborting inside
# Qt (status 134).
# Usage: no_x_server.sh PROGRAM
set -uo pipefail
program=$1
failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A display number nobody serves.
n=900
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done

# expect NAME PATTERN VAR=value...: the program, started with only those
# display variables, ends with 1 and one line on stderr matching PATTERN.
expect() {
  local name=$1 pattern=$2 status lines
  shift 2
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$work" "$@" \
    timeout 30 "$program" >"$work/out" 2>"$work/err"
  status=$?
  lines=$(wc -l <"$work/err")
  if [ "$status" != 1 ] || [ "$lines" != 1 ] || ! grep -q "$pattern" "$work/err" || [ -s "$work/out" ]; then
    echo "FAIL: $name: status $status, $lines line(s) on stderr: $(cat "$work/err")" >&2
    failures=$((failures + 1))
  else
    echo "ok: $name: status 1, \"$(cat "$work/err")\""
  fi
}

expect "no display" "no X server: DISPLAY is not set"
expect "Wayland without XWayland" "Wayland session has no XWayland" WAYLAND_DISPLAY=wayland-$n
expect "a display nobody serves" "cannot open the X display \":$n\"" DISPLAY=:$n
expect "asked for X11 by name" "no X server" QT_QPA_PLATFORM=xcb
# Wayland alone cannot show these windows, with or without an X server.
expect "asked for Wayland alone" "QT_QPA_PLATFORM=wayland asks for Wayland alone" QT_QPA_PLATFORM=wayland
expect "asked for Wayland alone, an X display given" "QT_QPA_PLATFORM=wayland-egl asks for Wayland alone" \
  QT_QPA_PLATFORM=wayland-egl DISPLAY=:$n WAYLAND_DISPLAY=wayland-$n
expect "asked for Wayland, then X11" "cannot open the X display \":$n\"" "QT_QPA_PLATFORM=wayland;xcb" DISPLAY=:$n
[ "$failures" = 0 ]
