#!/usr/bin/env bash
# Every test: installs what is missing, builds, runs the whole suite.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build -j2
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j2
