#!/usr/bin/env bash
# Checks the C++ sources against .clang-format without changing them: prints, per file, the
# number of lines that clang-format would change, then the total, and exits 1 when any would.
#
#   scripts/check-format.sh [--quiet] [FILE...]
#
# Without files, every tracked .cc and .h file is checked. CLANG_FORMAT names the program
# (default: clang-format-14, else clang-format).
set -euo pipefail
cd "$(dirname "$0")/.."

quiet=0
if [ "${1:-}" = "--quiet" ]; then
  quiet=1
  shift
fi
tool=${CLANG_FORMAT:-}
if [ -z "$tool" ]; then
  if command -v clang-format-14 >/dev/null; then tool=clang-format-14; else tool=clang-format; fi
fi
command -v "$tool" >/dev/null || { echo "$0: $tool not found" >&2; exit 2; }

if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files '*.cc' '*.h')
fi

total=0
for f in "${files[@]}"; do
  # Lines of the file that the formatted text does not keep as they are.
  n=$("$tool" --style=file "$f" | diff "$f" - | grep -c '^<' || true)
  if [ "$n" -gt 0 ]; then
    total=$((total + n))
    [ $quiet -eq 1 ] || printf '%6d %s\n' "$n" "$f"
  fi
done
printf '%d lines would change in %d files checked\n' "$total" "${#files[@]}"
[ "$total" -eq 0 ]
