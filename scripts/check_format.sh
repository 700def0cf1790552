#!/usr/bin/env bash
# Checks that the tracked C++ files follow .clang-format (clang-format 14).
# Files listed in scripts/format_exempt.txt (one path a line) are skipped
# until they are next reformatted as a whole; remove a line when its file is.
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format)
mapfile -t exempt < <(grep -v '^#' scripts/format_exempt.txt | sed '/^$/d')
files=()
while IFS= read -r f; do
  [[ -f $f ]] || continue
  skip=no
  for e in "${exempt[@]}"; do [[ $f == "$e" ]] && skip=yes && break; done
  [[ $skip == no ]] && files+=("$f")
done < <(git ls-files '*.cpp' '*.h')
"$format" --dry-run --Werror "${files[@]}"
echo "format: ${#files[@]} files follow .clang-format (${#exempt[@]} exempt)"
