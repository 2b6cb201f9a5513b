#!/usr/bin/env bash
# Checks of what `cmake --install` and the Debian package put on a system.
# Usage: test_packaging.sh metadata|deb|lock BUILD_DIR SOURCE_DIR VERSION
#   metadata  the installed desktop entry, icons and AppStream metadata
#   deb       the package as package.sh builds it (in a folder of its own):
#             its fields, lintian --pedantic, hardening-check, and the
#             program started from it. Installed with apt-get, started from
#             PATH and purged again only as root and only when this system
#             knows no package named tikalon: a tikalon that a user
#             installed (or removed, keeping its configuration) is left as
#             it is, and the program is then started from the unpacked
#             package instead.
#   lock      only takes the lock that the deb check holds, as this user
set -euo pipefail

mode=$1 build=$2 source=$3 version=$4
app_id=io.github.tikalon.Tikalon

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

work=$(mktemp -d)
chmod 755 "$work" # apt reads the package as its own unprivileged user
cleanups=()
cleanup() {
  local i
  for ((i = ${#cleanups[@]} - 1; i >= 0; i--)); do eval "${cleanups[i]}" || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Whether a text holds Cyrillic letters (U+0400..U+047F, lead bytes D0 and D1).
cyrillic() {
  LC_ALL=C grep -q $'[\xd0\xd1][\x80-\xbf]' <<<"$1"
}

# The value of KEY in the [Desktop Entry] group of a desktop file.
desktop_value() {
  sed -n '/^\[Desktop Entry\]/,/^\[/{s/^'"$1"'=//p}' "$2" | head -n 1
}

# A PNG's size as "WxH".
png_size() {
  file -b "$1" | sed -n 's/^PNG image data, \([0-9]*\) x \([0-9]*\),.*/\1x\2/p'
}

# The packages listed in one set of scripts/install-deps.sh.
deps_set() {
  sed -n "/^$1=(/,/)/p" "$source/scripts/install-deps.sh" | sed "s/^$1=(//; s/)//" | tr -s ' \n' '\n' | sed '/^$/d'
}

check_metadata() {
  local root=$work/root
  DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
  local usr=$root/usr
  local desktop=$usr/share/applications/$app_id.desktop
  local metainfo=$usr/share/metainfo/$app_id.metainfo.xml

  [ -x "$usr/bin/tikalon" ] && pass "bin/tikalon installed" || fail "bin/tikalon is missing or not executable"
  [ -f "$desktop" ] || { fail "no desktop entry $desktop"; return; }
  [ -f "$metainfo" ] || { fail "no metainfo $metainfo"; return; }

  # Warnings count as failures too: desktop-file-validate exits 0 on them.
  local out
  if out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ]; then
    pass "desktop-file-validate"
  else
    fail "desktop-file-validate: $out"
  fi
  if out=$(appstreamcli validate --no-net --strict --explain "$metainfo" 2>&1); then
    pass "appstreamcli validate"
  else
    fail "appstreamcli validate: $out"
  fi

  [ "$(desktop_value Name "$desktop")" = "Тикалон" ] && pass "Name" || fail "Name is not Тикалон"
  local comment
  comment=$(desktop_value Comment "$desktop")
  cyrillic "$comment" && pass "Comment in Russian" || fail "Comment is not Russian: $comment"
  [ "$(desktop_value Categories "$desktop")" = "Utility;Clock;" ] && pass "Categories" || fail "Categories"

  local exec
  exec=$(desktop_value Exec "$desktop")
  [ -x "$usr/bin/${exec%% *}" ] && pass "Exec runs the installed binary" || fail "Exec=$exec is not in bin/"

  # The icon name has to resolve in hicolor at every size installed.
  local icon size
  icon=$(desktop_value Icon "$desktop")
  for size in 16x16 32x32 48x48 64x64 128x128; do
    local png=$usr/share/icons/hicolor/$size/apps/$icon.png
    if [ ! -f "$png" ]; then
      fail "no $size icon $icon.png"
    elif [ "$(png_size "$png")" != "$size" ]; then
      fail "$size/apps/$icon.png is $(png_size "$png")"
    else
      pass "$size icon"
    fi
  done
  local svg=$usr/share/icons/hicolor/scalable/apps/$icon.svg
  file -b "$svg" | grep -q "SVG" && pass "scalable icon" || fail "no scalable icon $icon.svg"
  # The larger size is drawn for its size, not blown up from the small one.
  local blown
  blown=$(convert "$usr/share/icons/hicolor/32x32/apps/$icon.png" -filter point -resize 128x128 png:- \
    | compare -metric AE - "$usr/share/icons/hicolor/128x128/apps/$icon.png" null: 2>&1 || true)
  [ "$blown" != 0 ] && pass "128 icon is not the 32 icon scaled" || fail "128 icon is the 32 icon scaled up"

  local man=$usr/share/man/man1/tikalon.1.gz warnings
  if [ ! -f "$man" ]; then
    fail "no manual page $man"
  elif warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$man" 2>&1 >/dev/null) && [ -z "$warnings" ]; then
    pass "manual page"
  else
    fail "manual page: $warnings"
  fi
  # The changelog's latest entry is the version built.
  local changelog=$usr/share/doc/tikalon/changelog.gz top
  top=$(zcat "$changelog" 2>/dev/null | head -n 1)
  [[ $top == "tikalon ($version) "* ]] && pass "changelog names $version" || fail "changelog starts with '$top', not $version"

  local xpath=(xmllint --xpath)
  local launchable
  launchable=$("${xpath[@]}" 'string(/component/launchable[@type="desktop-id"])' "$metainfo")
  [ "$launchable" = "$(basename "$desktop")" ] && pass "launchable names the desktop entry" \
    || fail "launchable $launchable is not $(basename "$desktop")"
  [ "$("${xpath[@]}" 'string(/component/id)' "$metainfo")" = "$app_id" ] && pass "component id" || fail "component id"
  local ru
  ru=$("${xpath[@]}" 'string(/component/summary[@xml:lang="ru"])' "$metainfo")
  cyrillic "$ru" && pass "Russian summary" || fail "no Russian summary"
  [ -n "$("${xpath[@]}" 'string(/component/summary[not(@xml:lang)])' "$metainfo")" ] && pass "default summary" \
    || fail "no default summary"
  [ "$("${xpath[@]}" 'count(/component/content_rating)' "$metainfo")" = 1 ] && pass "content rating" \
    || fail "no content rating"

  local license
  license=$("${xpath[@]}" 'string(/component/project_license)' "$metainfo")
  head -n 1 "$source/LICENSE" | grep -q "^$license License" && pass "project_license matches LICENSE" \
    || fail "project_license $license does not match LICENSE"

  local shot
  shot=$("${xpath[@]}" 'string(/component/screenshots/screenshot[@type="default"]/image)' "$metainfo")
  if [[ $shot != */docs/screenshots/main.png ]]; then
    fail "screenshot $shot is not docs/screenshots/main.png"
  elif [ -z "$(png_size "$source/docs/screenshots/main.png")" ]; then
    fail "docs/screenshots/main.png is not a PNG"
  else
    pass "screenshot"
  fi
}

# wait_for SECONDS COMMAND...: runs COMMAND until it succeeds or time is up.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}

start_display() {
  if [ -n "${DISPLAY:-}" ]; then
    return
  fi
  if ! command -v Xvfb >/dev/null; then
    echo "no DISPLAY and no Xvfb: the window is not checked"
    return
  fi
  # Xvfb picks a free display and writes its number to the file.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  local xvfb=$!
  cleanups+=("kill $xvfb; wait $xvfb")
  wait_for 20 grep -q . "$work/display" || { fail "Xvfb did not start: $(cat "$work/xvfb.log")"; return; }
  export DISPLAY=:$(head -n 1 "$work/display")
}

# check_window PROGRAM: the program shows its main window; "tikalon" means
# the installed one, started by name from PATH.
check_window() {
  [ -n "${DISPLAY:-}" ] || return 0
  local program=$1
  if [ "$program" = tikalon ]; then
    local path
    path=$(PATH=/usr/bin:/bin; command -v tikalon || true)
    [ "$path" = /usr/bin/tikalon ] && pass "tikalon on PATH" || { fail "tikalon on PATH is '$path'"; return; }
  fi
  mkdir -p "$work/home" "$work/run"
  chmod 700 "$work/run"
  # The sound server settings of the test desktop, if any, are kept; nothing
  # may point the program at the build tree or away from the X server.
  env -u QT_QPA_PLATFORM -u QT_PLUGIN_PATH -u LD_LIBRARY_PATH -u LD_PRELOAD \
    PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$work/run}" \
    "$program" >"$work/tikalon.log" 2>&1 &
  local pid=$!
  cleanups+=("kill $pid 2>/dev/null; wait $pid 2>/dev/null")
  if wait_for 30 xdotool search --all --onlyvisible --pid "$pid" --name '^Тикалон$' >/dev/null 2>&1; then
    pass "window \"Тикалон\" shown by $program"
  else
    fail "no window \"Тикалон\" within 30 s from $program; its output: $(cat "$work/tikalon.log")"
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

installed() {
  dpkg-query -W -f='${Status}' tikalon 2>/dev/null | grep -q "install ok installed"
}

# Whatever state: installed, removed with its configuration kept, half done.
known_to_dpkg() {
  dpkg-query -W -f='${Status}' tikalon >/dev/null 2>&1
}

apt() {
  DEBIAN_FRONTEND=noninteractive apt-get -q -y -o DPkg::Lock::Timeout=120 "$@"
}

# check_lintian DEB: no error and no warning at --pedantic.
check_lintian() {
  if ! command -v lintian >/dev/null; then
    fail "no lintian (scripts/install-deps.sh test)"
    return
  fi
  local out
  out=$(lintian --pedantic --display-info "$1" 2>&1 | { grep -v '^running with root privileges' || true; })
  echo "lintian --pedantic:"
  [ -z "$out" ] && echo "  (nothing)" || sed 's/^/  /' <<<"$out"
  grep -q '^[EW]: ' <<<"$out" && fail "lintian reports errors or warnings" || pass "lintian --pedantic: no error, no warning"
}

# check_hardening BINARY: built with Debian's hardening flags.
check_hardening() {
  if ! command -v hardening-check >/dev/null; then
    fail "no hardening-check (devscripts; scripts/install-deps.sh test)"
    return
  fi
  local out feature
  out=$(hardening-check "$1" 2>&1) || true # it fails on the features Debian 12 does not turn on
  sed 's/^/  /' <<<"$out"
  # What dpkg-buildflags of Debian 12 turns on; stack clash protection and
  # control flow integrity came with later dpkg versions.
  for feature in "Position Independent Executable" "Stack protected" "Fortify Source functions" \
    "Read-only relocations" "Immediate binding"; do
    grep -q "^ $feature: yes" <<<"$out" && pass "hardening: $feature" || fail "hardening: no $feature"
  done
}

# hold_lock: waits for the package checks of this user's other build trees
# on this machine, which would install and purge on the same system. Each
# user has a lock of its own: one left by another user's run (root's) is
# not this user's to open.
hold_lock() {
  local lock=/run/lock/tikalon-package-test-$(id -u).lock
  exec 9>"$lock" || { fail "cannot open $lock"; return 1; }
  flock -w 600 9 || { fail "another package check holds $lock"; return 1; }
}

check_deb() {
  hold_lock || return
  "$source/package.sh" "$work/pkg" >"$work/package.log" 2>&1 \
    || { fail "package.sh: $(tail -n 30 "$work/package.log")"; return; }
  local deb=$work/pkg/tikalon_${version}_$(dpkg --print-architecture).deb
  [ -f "$deb" ] && pass "$(basename "$deb")" || { fail "no $(basename "$deb"): $(ls "$work/pkg")"; return; }

  [ "$(dpkg-deb -f "$deb" Package)" = tikalon ] && pass "Package" || fail "Package is not tikalon"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] && pass "Version" || fail "Version is not $version"
  # Whatever the program needs to run has to come with the package; an
  # alternative (a | b) counts for each of its packages.
  local depends p missing=()
  depends=$(dpkg-deb -f "$deb" Depends | tr -d ' ' | tr ',|' '\n\n' | sed 's/(.*//')
  for p in $(deps_set run_pkgs); do
    grep -qx "$p" <<<"$depends" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && pass "Depends covers the run packages" || fail "Depends lacks ${missing[*]}"
  grep -qx gstreamer1.0-pulseaudio <<<"$depends" && fail "Depends names the transitional gstreamer1.0-pulseaudio"

  dpkg-deb -x "$deb" "$work/unpacked"
  file -b "$work/unpacked/usr/bin/tikalon" | grep -q "ELF.*, stripped" && pass "binary stripped" \
    || fail "usr/bin/tikalon: $(file -b "$work/unpacked/usr/bin/tikalon")"
  check_lintian "$deb"
  echo "hardening-check usr/bin/tikalon:"
  check_hardening "$work/unpacked/usr/bin/tikalon"

  start_display
  if [ "$(id -u)" -ne 0 ]; then
    echo "not root: the package is not installed; the program runs from the unpacked package"
    check_window "$work/unpacked/usr/bin/tikalon"
    return
  fi
  if known_to_dpkg; then
    echo "this system knows a package tikalon ($(dpkg-query -W -f='${Version} ${Status}' tikalon)):" \
      "it is left as it is, the install and purge check is skipped, and the program runs from the unpacked package"
    check_window "$work/unpacked/usr/bin/tikalon"
    return
  fi
  # Folders the package may create, as they are now, to tell its own ones later.
  local dirs_before
  dirs_before=$(cd "$work/unpacked" && find . -mindepth 1 -type d | sed 's|^\./|/|' | while read -r d; do
    [ -d "$d" ] && echo "$d"; done)

  # From here on tikalon is this test's own, and the test removes it again.
  cleanups+=("known_to_dpkg && apt purge tikalon >/dev/null")
  apt install --no-install-recommends "$deb" >"$work/apt.log" 2>&1 || { fail "apt-get install: $(cat "$work/apt.log")"; return; }
  installed && pass "installed with apt-get" || { fail "not installed: $(cat "$work/apt.log")"; return; }

  check_window tikalon

  local owned f left=()
  owned=$(dpkg -L tikalon)
  while read -r f; do
    [ -d "$f" ] || [ -e "$f" ] || fail "$f listed by dpkg -L but absent"
  done <<<"$owned"
  apt purge tikalon >"$work/purge.log" 2>&1 || fail "apt-get purge: $(cat "$work/purge.log")"
  installed && fail "still installed after purge"
  dpkg-query -W -f='${Status}' tikalon 2>/dev/null | grep -q "config-files" && fail "config files left after purge"
  while read -r f; do
    if [ "$f" = /. ]; then
      continue
    elif [ -d "$f" ]; then
      grep -qxF "$f" <<<"$dirs_before" || left+=("$f/")
    elif [ -e "$f" ] || [ -L "$f" ]; then
      left+=("$f")
    fi
  done <<<"$owned"
  [ ${#left[@]} -eq 0 ] && pass "purge leaves nothing behind" || fail "left after purge: ${left[*]}"
}

case "$mode" in
  metadata) check_metadata ;;
  deb) check_deb ;;
  lock) hold_lock && pass "holds $(readlink /proc/$$/fd/9)" ;;
  *) echo "unknown mode: $mode" >&2; exit 2 ;;
esac
[ $failures -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
