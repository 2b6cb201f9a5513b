#!/usr/bin/env bash
# Installs what is missing, builds Тикалон and starts it.
set -euo pipefail
cd -- "$(dirname -- "$0")" || exit 1

scripts/install-deps.sh build run
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target tikalon -j"$(nproc)"
exec build/src/tikalon
