#!/usr/bin/env bash
# Fails when a C or C++ source of the tree is not laid out as .clang-format
# says. Generated tables (marked so in their first lines) are left as their
# generators write them. With --fix, lays the files out instead.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
mode=(--dry-run --Werror)
[ "${1:-}" = "--fix" ] && mode=(-i)
files=()
while IFS= read -r f; do
  head -n 3 "$f" | grep -qiE 'generated (by|from)' && continue
  files+=("$f")
done < <(git ls-files '*.cpp' '*.h' '*.c' '*.cc')
if ! clang-format "${mode[@]}" "${files[@]}"; then
  echo "check_format: run 'bash scripts/check_format.sh --fix' and commit the result" >&2
  exit 1
fi
echo "check_format: ${#files[@]} files laid out as .clang-format says"
