#!/usr/bin/env bash
# Installs what building, running or testing Тикалон needs on Debian 12.
# Usage: scripts/install-deps.sh [build|run|test|bench|package]...
set -euo pipefail

build_pkgs=(cmake g++ make pkgconf qt6-base-dev qt6-base-dev-tools libxcb1-dev libfontconfig-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libseccomp-dev)
run_pkgs=(libqt6widgets6 qt6-qpa-plugins fonts-dejavu-core fonts-comic-neue
  libgstreamer1.0-0 gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gstreamer1.0-plugins-ugly gstreamer1.0-plugins-bad gstreamer1.0-libav
  gstreamer1.0-alsa timgm6mb-soundfont libqt6dbus6 libcap2-bin libseccomp2)
# The Debian source package (debian/control's Build-Depends are the build
# set and debhelper), and the checks of what it builds.
package_pkgs=(dpkg-dev debhelper build-essential file desktop-file-utils appstream lintian devscripts blhc)
# The tests build and judge the package too.
test_pkgs=("${package_pkgs[@]}"
  xvfb xauth xdotool x11-utils x11-xkb-utils wmctrl imagemagick openbox sox ffmpeg
  faketime pulseaudio pulseaudio-utils gstreamer1.0-tools pipewire pipewire-pulse wireplumber
  libxml2-utils dbus-daemon dbus-bin
  python3 python3-gi strace at-spi2-core python3-pyatspi gir1.2-atspi-2.0
  python3-fusepy fuse3
  python3-dbusmock
  libglib2.0-bin qt6-gtk-platformtheme
  gdb)
bench_pkgs=(gnome-clocks dbus procps linux-perf heaptrack strace libxcb-damage0-dev)
# The font floor (bench/font_floor/) builds against fontconfig.
bench_pkgs+=(libfontconfig-dev)

sets=("$@")
[ ${#sets[@]} -gt 0 ] || sets=(build run)
want=()
for set in "${sets[@]}"; do
  case "$set" in
    build) want+=("${build_pkgs[@]}") ;;
    run) want+=("${run_pkgs[@]}") ;;
    test) want+=("${test_pkgs[@]}") ;;
    bench) want+=("${bench_pkgs[@]}") ;;
    package) want+=("${package_pkgs[@]}") ;;
    *) echo "unknown package set: $set" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}" >&2
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
