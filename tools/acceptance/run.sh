#!/bin/bash
# The acceptance run: the game in a 1280 x 720 window on a private Xvfb, on a fresh data
# directory, driven by tutorial_and_attack.json (the tutorial from its first step to its last,
# then an attack on a bot's base). It reads the game's log and takes a screenshot at each
# milestone: the tutorial's pointer, the enemy wave (every 15 s), the attack (every 30 s) and the
# end panel while it counts and once it has counted.
#   tools/acceptance/run.sh [--bin DIR] [--out DIR] [--timeout SECONDS]
# Needs Xvfb and ImageMagick's import. Everything it starts is stopped when it ends.
set -u
here=$(cd "$(dirname "$0")" && pwd)
bin=$here/../../build/bin
out=acceptance-out
timeout=2400
while [ $# -gt 0 ]; do
  case $1 in
    --bin) bin=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --timeout) timeout=$2; shift 2 ;;
    *) echo "usage: $0 [--bin DIR] [--out DIR] [--timeout SECONDS]" >&2; exit 2 ;;
  esac
done
mkdir -p "$out"
data=$(mktemp -d)
log=$out/vorkan.log
: > "$log"

# A display nobody else uses: Xvfb picks it and writes its number to fd 3.
dfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x720x24 3>"$dfile" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -s "$dfile" ] && break; sleep 0.1; done
display=:$(head -1 "$dfile")
rm -f "$dfile"
game=
cleanup() {
  [ -n "$game" ] && kill "$game" 2>/dev/null && wait "$game" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  rm -rf "$data"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

DISPLAY=$display "$bin/vorkan" --data "$data" --script "$here/tutorial_and_attack.json" >"$log" 2>&1 &
game=$!

shot() {  # shot NAME: the whole screen now
  DISPLAY=$display import -window root "$out/$1.png" 2>/dev/null && echo "screenshot $out/$1.png"
}
seen() { grep -q -- "$1" "$log"; }

declare -A taken
start=$SECONDS
wave_at=0
attack_at=0
over_at=0
while kill -0 "$game" 2>/dev/null && [ $((SECONDS - start)) -lt "$timeout" ]; do
  sleep 1
  if [ -z "${taken[pointer]:-}" ] && seen "info Z.tutorial:15"; then
    sleep 1; shot 1-tutorial-pointer; taken[pointer]=1
  fi
  # The wave comes from well outside the view: a shot every 15 s while it lasts.
  if [ "$wave_at" = 0 ] && seen "info Z.tutorial:7"; then wave_at=$SECONDS; fi
  if [ "$wave_at" != 0 ] && ! seen "info Z.tutorial:8" &&
     [ $(((SECONDS - wave_at) % 15)) = 14 ]; then
    shot "2-enemy-wave-$((SECONDS - wave_at + 1))s"
  fi
  if [ "$attack_at" = 0 ] && seen "info enemy base"; then attack_at=$SECONDS; fi
  if [ "$attack_at" != 0 ] && [ "$over_at" = 0 ] && [ $(((SECONDS - attack_at) % 30)) = 29 ]; then
    shot "3-attack-$((SECONDS - attack_at + 1))s"
  fi
  if [ "$over_at" = 0 ] && seen "battle over"; then
    over_at=$SECONDS
    sleep 1; shot 4-end-panel-counting
    sleep 8; shot 5-end-panel
    break
  fi
done
echo "after $((SECONDS - start)) s:"
grep -E "info Z.tutorial:(8|28)$|enemy base|battle over|error" "$log" | cut -c12-
if seen "battle over: won"; then exit 0; fi
echo "the attack was not won (see $log)" >&2
exit 1
