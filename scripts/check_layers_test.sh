#!/usr/bin/env bash
# The include check on small fixture trees: a clean tree passes; each wrong include fails, naming file and header.
set -euo pipefail
check="$(cd "$(dirname "$0")" && pwd)/check_layers.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tree() {  # tree NAME FILE=INCLUDE...: a fresh fixture tree with one include per file
  rm -rf "${work:?}/$1"
  local entry
  for entry in "${@:2}"; do
    mkdir -p "$work/$1/$(dirname "${entry%%=*}")"
    printf '#include "%s"\n#include <string>\n' "${entry#*=}" >"$work/$1/${entry%%=*}"
  done
}
fail() { echo "FAIL: $*"; exit 1; }

tree good engine/a.cpp=store/settings_store.h plugin/p.cpp=engine/talvo_manager.h \
  engine/a_test.cpp=simhost/sim_host.h simhost/w.cpp=platform/objc/value.h cli/m.cpp=plugin/plugin_load.h \
  cli/r.cpp=simhost/world.h petfeed/f.cpp=friends/x.h settings/page/p.cpp=settings/configs/list.h \
  settings/page/p_test.cpp=simhost/sim_host.h
"$check" "$work/good" >/dev/null || fail "a clean tree was refused"

cases=(
  "store/settings_store.cpp=engine/talvo_log.h|store/settings_store.cpp:1: includes \"engine/talvo_log.h\""
  "petfeed/feed.cpp=sharegroups/share_group.h|petfeed/feed.cpp:1"
  "engine/sender.cpp=simhost/sim_host.h|engine/sender.cpp:1"
  "simhost/world.cpp=engine/talvo_config.h|simhost/world.cpp:1"
  "host/host_access.h=cli/scenario.h|host/host_access.h:1"
  "ui/deep/toast.cpp=plugin/hook_tables.h|ui/deep/toast.cpp:1"
  "settings/page/row.cpp=simhost/world.h|settings/page/row.cpp:1"
)
for c in "${cases[@]}"; do
  tree bad "${c%%|*}" engine/ok.cpp=host/host_access.h
  if out=$("$check" "$work/bad"); then fail "accepted ${c%%|*}"; fi
  grep -qF "${c#*|}" <<<"$out" || fail "for ${c%%|*} the report was: $out"
  grep -q ok.cpp <<<"$out" && fail "a good include was reported: $out"
done
echo "check_layers: all cases hold"
