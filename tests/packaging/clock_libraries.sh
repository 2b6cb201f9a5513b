#!/bin/bash
# The clock loads no GStreamer and no GIO: they are the player process's.
# Usage: clock_libraries.sh PROGRAM
set -eu
program=$1
needed=$(readelf -d -- "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
if [ -z "$needed" ]; then
  echo "no libraries read from $program" >&2
  exit 1
fi
bad=$(grep -E '^lib(gst|gio)' <<<"$needed" || true)
if [ -n "$bad" ]; then
  echo "the clock links what only its player may:" >&2
  echo "$bad" >&2
  exit 1
fi
