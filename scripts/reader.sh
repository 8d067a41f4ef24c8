#!/usr/bin/env bash
# Builds the optimised programs and starts the reader with any arguments given.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/install-deps.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)"
reader="build/release/shell/reader"
if [ -x "$reader" ]; then
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "reader.sh: no display is named (DISPLAY, WAYLAND_DISPLAY): the reader runs" >&2
    echo "reader.sh: with its windows in memory; end it with \"$reader /kill\"." >&2
  fi
  exec "$reader" "$@"
fi
echo "reader.sh: the reader program is not part of the tree yet;"
echo "reader.sh: everything that exists was built in build/release."
