#!/usr/bin/env bash
# Builds the optimised programs and starts the reader with any arguments given.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/install-deps.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)"
reader="build/release/shell/reader"
if [ -x "$reader" ]; then
  exec "$reader" "$@"
fi
echo "reader.sh: the reader program is not part of the tree yet;"
echo "reader.sh: everything that exists was built in build/release."
