#!/usr/bin/env bash
# The include check: a file of a plugin layer includes headers of its own layer and of the layers below it only.
# Layers, bottom to top (one rank may hold two layers, which then do not use each other):
#   platform, host, store, ui, engine, friends, petfeed | sharegroups, settings, plugin
# A layer's subfolders (settings/page/, petfeed/screens/) are part of it: a path's first folder names the
# layer.
# Tests (*_test.cpp, *_testing.h) may also include simhost/. simhost/ uses platform/ only; cli/, bench/ and fuzz/
# (which also measures cli/) put everything together. Usage: scripts/check_layers.sh [root]. Prints each
# offending include; fails if any.
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root"

declare -A rank=([platform]=0 [host]=1 [store]=2 [ui]=3 [engine]=4 [friends]=5 [petfeed]=6 [sharegroups]=6
  [settings]=7 [plugin]=8 [simhost]=1 [cli]=9 [bench]=10 [fuzz]=10)

allowed() {  # allowed FILE OWN_LAYER INCLUDED_LAYER
  local file=$1 own=$2 dep=$3
  [ "$own" = "$dep" ] && return 0
  if [ "$dep" = simhost ]; then
    case "$own" in cli | bench) return 0 ;; esac
    case "$file" in *_test.cpp | *_testing.h) return 0 ;; esac
    return 1
  fi
  [ "$own" = simhost ] && { [ "$dep" = platform ]; return; }
  [ -n "${rank[$dep]+x}" ] || return 0  # not a layer of ours (a system or library header)
  [ "${rank[$dep]}" -lt "${rank[$own]}" ]
}

status=0
for own in "${!rank[@]}"; do
  [ -d "$own" ] || continue
  while IFS= read -r -d '' file; do
    while IFS=: read -r line dep; do
      if ! allowed "$file" "$own" "$dep"; then
        header=$(sed -n "${line}p" "$file" | sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*//')
        echo "$file:$line: includes $header from layer '$dep', which '$own' may not use"
        status=1
      fi
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]+/' "$file" |
      sed -E 's/^([0-9]+):[^"]*"([a-z_]+)\/.*/\1:\2/')
  done < <(find "$own" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)
done
[ $status -eq 0 ] && echo "layers: every include goes downward"
exit $status
