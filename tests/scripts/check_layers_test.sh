#!/usr/bin/env bash
# scripts/check-layers on small trees, one per row: a tree that follows the layer table passes,
# and each refused arrow and a cycle between game folders fails, named in the output.
set -u
script="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
failures=0

# row NAME EXPECTED_STATUS EXPECTED_TEXT FILE:INCLUDE...
row() {
  local name="$1" want="$2" text="$3"
  shift 3
  local root="$tmp/$name"
  mkdir -p "$root"
  for entry in "$@"; do
    local file="${entry%%:*}" inc="${entry#*:}"
    mkdir -p "$root/$(dirname "$file")"
    touch "$root/$file"
    [ -n "$inc" ] && printf '#include "%s"\n' "$inc" >>"$root/$file"
    # The included header exists in the tree, as it does in the project.
    [ -n "$inc" ] && mkdir -p "$root/$(dirname "$inc")" && touch "$root/$inc"
  done
  local out status
  out="$("$script" "$root" 2>&1)"
  status=$?
  if [ "$status" -ne "$want" ] || ! grep -qF -- "$text" <<<"$out"; then
    echo "FAIL $name: status $status (want $want), output:"
    echo "$out"
    failures=$((failures + 1))
  fi
}

row clean 0 "every include follows" \
  engine/ui/font.cpp:engine/render/texture.hpp game/units/u.cpp:game/battle/records.hpp \
  server/s.cpp:game/net/wire.hpp game/app/main.cpp:server/embedded.hpp \
  engine/app/app_loop.cpp:engine/ui/ui.hpp tools/sim/sim.cpp:game/scene/scene.hpp
row engine_includes_game 1 "engine/core/a.cpp -> game/state/z.hpp" \
  engine/core/a.cpp:game/state/z.hpp
row engine_below_app 1 "engine/platform/p.cpp -> engine/render/r.hpp" \
  engine/platform/p.cpp:engine/render/r.hpp
row worker_includes_render 1 "game/battle/b.cpp -> engine/render/mesh.hpp" \
  game/battle/b.cpp:engine/render/mesh.hpp
row worker_includes_game_ui 1 "game/navigation/n.cpp -> game/ui/sound_cues.hpp" \
  game/navigation/n.cpp:game/ui/sound_cues.hpp
row server_includes_game 1 "server/s.cpp -> game/units/unit.hpp" \
  server/s.cpp:game/units/unit.hpp
row game_includes_other_server_header 1 "game/app/main.cpp -> server/service.hpp" \
  game/app/main.cpp:server/service.hpp
row game_scene_includes_server 1 "game/scene/s.cpp -> server/embedded.hpp" \
  game/scene/s.cpp:server/embedded.hpp
row game_cycle 1 "cycle" \
  game/units/u.cpp:game/base/b.hpp game/base/b.cpp:game/scene/s.hpp game/scene/s.cpp:game/units/u.hpp

exit "$((failures > 0))"
