#!/usr/bin/env bash
# Builds the Debian package of Тикалон: BUILD_DIR/tikalon_<version>_<arch>.deb
# Usage: package.sh [BUILD_DIR]     (BUILD_DIR: build-package beside this script)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath -m "${1:-$here/build-package}")
cd "$here"

scripts/install-deps.sh build run package
# Built with the flags Debian builds its packages with, and every hardening
# feature (stack protector, fortify, PIE, full RELRO with BIND_NOW).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" \
  -DBUILD_TESTING=OFF -DTIKALON_SANITIZE=OFF
cmake --build "$build" --parallel "$(nproc)"
rm -f "$build"/tikalon_*.deb
(cd "$build" && cpack -G DEB)
ls -1 "$build"/tikalon_*.deb
