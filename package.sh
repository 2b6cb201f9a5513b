#!/usr/bin/env bash
# Builds the Debian package of Тикалон: build-package/tikalon_<version>_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh build run package
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DTIKALON_SANITIZE=OFF
cmake --build build-package --parallel "$(nproc)"
rm -f build-package/tikalon_*.deb
(cd build-package && cpack -G DEB)
ls -1 build-package/tikalon_*.deb
