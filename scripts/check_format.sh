#!/usr/bin/env bash
# Checks that every tracked C++ file follows .clang-format (clang-format 14).
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format)
files=()
while IFS= read -r f; do
  [[ -f $f ]] && files+=("$f")
done < <(git ls-files '*.cpp' '*.h')
"$format" --dry-run --Werror "${files[@]}"
echo "format: ${#files[@]} files follow .clang-format"
