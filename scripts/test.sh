#!/usr/bin/env bash
# Builds everything in the test build (sanitizers on) and runs every test.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/install-deps.sh
jobs="$(nproc)"
cmake --preset dev
cmake --build --preset dev -j "$jobs"
# Many cases spend much of their time waiting for what they check (a
# display, a window manager, a program they started): twice as many cases
# as cores keep the cores busy.
ctest --preset dev -j "$((2 * jobs))"
