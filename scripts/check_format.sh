#!/usr/bin/env bash
# The format check: every C++ source and header of ours matches .clang-format. Prints each file that differs
# (reformat it with `clang-format -i FILE`); fails if any. Usage: scripts/check_format.sh [root]
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root"
command -v clang-format >/dev/null || { echo "clang-format is missing (scripts/deps.sh installs it)"; exit 1; }

status=0
while IFS= read -r -d '' file; do
  if ! clang-format --dry-run -Werror "$file" >/dev/null 2>&1; then
    echo "not formatted: $file"
    status=1
  fi
done < <(find platform host store ui engine friends petfeed sharegroups settings plugin simhost cli bench fuzz \
  -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
exit $status
