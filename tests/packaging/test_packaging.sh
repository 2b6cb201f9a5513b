#!/usr/bin/env bash
# Checks of what `cmake --install` and the Debian package put on a system.
# Usage: test_packaging.sh metadata|deb|lock BUILD_DIR SOURCE_DIR VERSION
#   metadata  the installed desktop entry, icons and AppStream metadata
#   deb       the packages as package.sh builds them from debian/ (in a
#             folder of its own): their fields, lintian --pedantic on the
#             source and the binaries, the build log (blhc), every ELF file
#             (stripped, hardening-check, exports, its -dbgsym), and the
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
# What the tools run here leave in the temporary folder (lintian's
# indexes, say) goes with the rest of the work.
mkdir "$work/tmp"
export TMPDIR=$work/tmp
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

# check_lintian CHANGES: nothing at --pedantic, not even information, on
# the source package and on every binary package the .changes lists.
check_lintian() {
  if ! command -v lintian >/dev/null; then
    fail "no lintian (scripts/install-deps.sh test)"
    return
  fi
  local out rc=0
  out=$(lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$1" 2>&1) || rc=$?
  out=$(grep -v '^running with root privileges' <<<"$out" || true)
  echo "lintian --pedantic --display-info $(basename "$1"):"
  [ -z "$out" ] && echo "  (nothing)" || sed 's/^/  /' <<<"$out"
  if [ $rc -ne 0 ] || grep -q '^[EWIP]: ' <<<"$out"; then
    fail "lintian reports tags or fails (status $rc)"
  else
    pass "lintian --pedantic: nothing to report on the source and binary packages"
  fi
}

# check_build_log LOG: every compile and link line of the package build
# had the hardening flags of dpkg-buildflags (blhc reads the commands
# themselves, which hardening-check can only guess at from a binary).
check_build_log() {
  if ! command -v blhc >/dev/null; then
    fail "no blhc (scripts/install-deps.sh test)"
    return
  fi
  local out
  if out=$(blhc --all "$1" 2>&1); then
    pass "blhc: every compile and link line has the hardening flags"
  else
    fail "blhc: $(head -n 20 <<<"$out")"
  fi
}

# The ELF files under an unpacked package's root, as absolute paths there.
elf_files() {
  (cd "$1" && find . -type f | sort | while read -r f; do
    if file -b "$f" | grep -q '^ELF'; then echo "${f#.}"; fi
  done)
}

# is_program FILE: an executable, not a library or module.
is_program() {
  readelf -lW "$1" | grep -q '^ *INTERP '
}

# check_hardening FILE NAME: built with what dpkg-buildflags of Debian 12
# turns on; stack clash protection and control flow integrity came with
# later dpkg versions.
check_hardening() {
  local file=$1 name=$2 out
  if ! command -v hardening-check >/dev/null; then
    fail "no hardening-check (devscripts; scripts/install-deps.sh test)"
    return
  fi
  out=$(hardening-check --verbose "$file" 2>&1) || true # it fails on what Debian 12 does not turn on
  sed 's/^/  /' <<<"$out"
  local feature
  for feature in "Stack protected" "Read-only relocations" "Immediate binding"; do
    grep -q "^ $feature: yes" <<<"$out" && pass "$name: $feature" || fail "$name: no $feature"
  done
  if grep -q "^ Position Independent Executable: yes" <<<"$out"; then
    pass "$name: Position Independent Executable"
  elif ! is_program "$file" && grep -q "^ Position Independent Executable: no, regular shared library" <<<"$out"; then
    pass "$name: a shared object, position independent as such"
  else
    fail "$name: not a Position Independent Executable"
  fi
  # hardening-check counts calls: a file is fortified when it imports a
  # checking variant (__read_chk, __memcpy_chk...).
  if grep -q "^ Fortify Source functions: yes" <<<"$out"; then
    pass "$name: Fortify Source functions"
  else
    fail "$name: not fortified (unprotected: $(sed -n 's/^\tunprotected: //p' <<<"$out" | tr '\n' ' '))"
  fi
}

# check_exports FILE NAME: a program exports nothing but the symbols the
# linker defines; a module only its plain C entry points, nothing of C++.
check_exports() {
  local file=$1 name=$2 all own
  all=$(nm -D --defined-only "$file" | awk '{print $NF}' | sed 's/@.*//')
  if is_program "$file"; then
    own=$(grep -vxE '_edata|_end|__bss_start|_IO_stdin_used' <<<"$all" || true)
  else
    own=$(grep '^_Z' <<<"$all" || true)
  fi
  if [ -z "$own" ]; then
    pass "$name: exports $(grep -c . <<<"$all") symbols: $(tr '\n' ' ' <<<"$all")"
  else
    fail "$name exports $(wc -l <<<"$own") symbols of its own code: $(head -n 5 <<<"$own" | tr '\n' ' ')..."
  fi
}

# check_debug_symbols FILE NAME DBGSYM_ROOT: the -dbgsym package holds the
# debugging information of FILE, found by its build id.
check_debug_symbols() {
  local file=$1 name=$2 root=$3 id debug
  id=$(readelf -n "$file" | sed -n 's/^ *Build ID: //p')
  debug=$root/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
  if [ -n "$id" ] && [ -f "$debug" ] && readelf -SW "$debug" 2>/dev/null | grep -q ' \.debug_info '; then
    pass "$name: debugging information in the -dbgsym package"
  else
    fail "$name: no debugging information for build id '$id' in the -dbgsym package"
  fi
}

# hold_lock: waits for the package checks of this user's other build trees
# on this machine, which would install and purge on the same system. Each
# user has a lock of its own: one left by another user's run (root's) is
# not this user's to open. The run that holds it removes it as it ends,
# still holding it; a run that was waiting on the removed file takes the
# one now at the name instead.
hold_lock() {
  local lock=/run/lock/tikalon-package-test-$(id -u).lock
  while :; do
    exec 9>>"$lock" || { fail "cannot open $lock"; return 1; }
    flock -w 600 9 || { fail "another package check holds $lock"; return 1; }
    [ "$(stat -L -c %d:%i /proc/$$/fd/9)" = "$(stat -c %d:%i "$lock" 2>/dev/null)" ] && break
    exec 9>&-
  done
  cleanups+=("rm -f '$lock'")
}

check_deb() {
  hold_lock || return
  "$source/package.sh" "$work/pkg" >"$work/package.log" 2>&1 \
    || { fail "package.sh: $(tail -n 30 "$work/package.log")"; return; }
  local arch
  arch=$(dpkg --print-architecture)
  local deb=$work/pkg/tikalon_${version}_$arch.deb dbgsym=$work/pkg/tikalon-dbgsym_${version}_$arch.deb
  local changes=$work/pkg/tikalon_${version}_$arch.changes dsc=$work/pkg/tikalon_$version.dsc
  local f
  for f in "$dsc" "$changes" "$dbgsym" "$deb"; do
    [ -f "$f" ] && pass "$(basename "$f")" || fail "no $(basename "$f"): $(ls "$work/pkg")"
  done
  [ -f "$deb" ] || return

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

  # The source package unpacks into a tree that builds it again.
  if [ -f "$dsc" ] && (cd "$work" && dpkg-source -x "$dsc" src >/dev/null 2>&1) && [ -x "$work/src/debian/rules" ]; then
    pass "dpkg-source -x $(basename "$dsc")"
  else
    fail "the source package does not unpack"
  fi
  [ -f "$changes" ] && check_lintian "$changes"
  check_build_log "$work/pkg/build.log"

  dpkg-deb -x "$deb" "$work/unpacked"
  [ -f "$dbgsym" ] && dpkg-deb -x "$dbgsym" "$work/dbgsym"
  local elves
  elves=$(elf_files "$work/unpacked")
  grep -qx /usr/bin/tikalon <<<"$elves" && pass "ELF files: $(tr '\n' ' ' <<<"$elves")" \
    || fail "no /usr/bin/tikalon among the ELF files: $elves"
  while read -r f; do
    [ -n "$f" ] || continue
    local path=$work/unpacked$f
    echo "$f:"
    file -b "$path" | grep -q ", stripped" && pass "$f stripped" || fail "$f: $(file -b "$path")"
    check_hardening "$path" "$f"
    check_exports "$path" "$f"
    check_debug_symbols "$path" "$f" "$work/dbgsym"
  done <<<"$elves"
  # The pictures (PNG files as Qt resources) are carried by the program
  # alone, not copied into the player as well.
  local pictured=()
  while read -r f; do
    [ -n "$f" ] && LC_ALL=C grep -qa $'\x89PNG\r' "$work/unpacked$f" && pictured+=("$f")
  done <<<"$elves"
  [ "${pictured[*]}" = /usr/bin/tikalon ] && pass "the pictures are in /usr/bin/tikalon only" \
    || fail "the pictures are in: ${pictured[*]:-nothing}"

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
    if [ -d "$d" ]; then echo "$d"; fi
  done)

  # From here on tikalon is this test's own, and the test removes it again.
  cleanups+=("known_to_dpkg && apt purge tikalon >/dev/null")
  apt install --no-install-recommends "$deb" >"$work/apt.log" 2>&1 || { fail "apt-get install: $(cat "$work/apt.log")"; return; }
  installed && pass "installed with apt-get" || { fail "not installed: $(cat "$work/apt.log")"; return; }

  check_window tikalon
  # The wake helper, and it alone, has the one capability it needs.
  local caps
  caps=$(getcap -r /usr/libexec/tikalon /usr/bin/tikalon 2>/dev/null)
  [ "$caps" = "/usr/libexec/tikalon/tikalon-wake cap_wake_alarm=ep" ] && pass "postinst: $caps" \
    || fail "the installed capabilities are not cap_wake_alarm=ep on the wake helper alone: ${caps:-none}"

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
