#!/usr/bin/env bash
# Runs the same battles on two vorkan-sim builds and compares their --json reports (winner,
# frames, shots, the timeline of deaths and the state hash): a speed change must not change
# any battle.
#   bench/sim/compare_sims.sh REFERENCE_SIM CANDIDATE_SIM [--quick]
# Exit 0 when every report is identical, 1 otherwise (the differing battles are listed).
set -uo pipefail
ref="$1" cand="$2" quick="${3:-}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

# `n` units in rows of 40, 8 apart, models cycling over `models` from `first` (as bench_sim).
army() {
  local n=$1 first=$2 models=$3 z0=$4 dz=$5 i s=""
  for ((i = 0; i < n; ++i)); do
    s+="$((first + i % models));$(((i % 40) * 8 - 160));$((z0 + dz * (i / 40) * 8))*"
  done
  printf '%s' "$s"
}
row() {  # model n x0 z [step]
  local i s=""
  for ((i = 0; i < $2; ++i)); do s+="$1;$(($3 + i * ${5:-12}));$4*"; done
  printf '%s' "$s"
}
towers() {
  local i s=""
  for ((i = 0; i < 30; ++i)); do
    s+="$((6 + i % 2));$((i < 15 ? -205 : 200));$(((i % 15) * 12 - 100))*"
  done
  printf '%s' "$s"
}
wall() {
  local x s=""
  for ((x = -96; x <= 96; x += 12)); do s+="0;$x;60*"; done
  printf '%s' "$s"
}

cases=()
# Each case is one argument list, its words joined by the unit separator (a word may be empty).
add() {
  local IFS=$'\x1f'
  cases+=("$*")
}
for seed in 1 2 3; do
  add --blue "3;0;0*" --red "0;0;150*" --seed $seed --max-seconds 120
  add --blue "8;0;0*" --red "3;0;40*" --seed $seed --max-seconds 300
  add --blue "3;0;0*3;20;0*" --red "0;0;200*0;20;200*" --seed $seed --max-seconds 300
  add --blue "$(row 1 4 -20 0)" --red "8;0;60*8;20;60*" --seed $seed --max-seconds 300
  add --blue "$(row 0 5 -24 0)$(row 3 2 -6 -12)" --red "$(row 0 5 -24 160)$(row 3 2 -6 172)" \
    --seed $seed --max-seconds 300
done
for w in 1 3 6; do
  add --blue "$(row 0 6 -40 0)$(row 1 6 -40 -12)$(row 3 4 -30 -24)8;0;10*" \
    --red "$(row 0 6 -40 180)$(row 2 6 -40 192)$(row 4 3 -30 204)9;0;170*" \
    --seed 11 --max-seconds 400 --workers $w
  add --blue "$(row 4 4 10 112)$(row 0 4 -30 100)8;-20;110*" --red "0;0;900*" \
    --red-base "6;-40;140*6;0;140*6;40;140*7;0;170*7;60;160*0;30;200*" \
    --seed 5 --max-seconds 60 --workers $w
done
add --blue "$(row 0 4 -20 0)$(row 3 2 -6 -12)8;0;10*" --red "$(row 2 4 -20 170)$(row 4 2 -6 182)" \
  --seed 4 --max-seconds 300 --full
add --blue "1;0;-20*" --red "" --red-base "$(wall)" --seed 1 --max-seconds 30
for base in "6;0;140*" "7;0;150*"; do
  add --blue "0;0;100*4;10;115*4;20;115*8;0;110*8;0;60*" --red "0;0;900*" --red-base "$base" \
    --seed 3 --max-seconds 60
done
add --blue "$(army 200 0 8 -40 -1)" --red "$(army 200 0 8 80 1)" --seed 1 --max-seconds 300
add --blue "$(army 200 0 8 -40 -1)" --red "$(army 200 0 8 80 1)" --red-base "$(towers)" \
  --seed 1 --max-seconds 90
if [ "$quick" != "--quick" ]; then
  add --blue "$(army 1000 0 8 -40 -1)" --red "$(army 1000 0 8 80 1)" --seed 1 --max-seconds 20
  add --blue "$(army 2000 0 8 -40 -1)" --red "$(army 2000 0 8 80 1)" --seed 1 --max-seconds 15
fi

run_case() {  # index binary tag
  local -a args
  IFS=$'\x1f' read -r -a args <<<"${cases[$1]}"
  "$2" "${args[@]}" --json >"$out/$1.$3" 2>/dev/null
  echo "exit $?" >>"$out/$1.$3"
}
jobs_max="${JOBS:-6}"
for i in "${!cases[@]}"; do
  for pair in "ref:$ref" "cand:$cand"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs_max" ]; do wait -n; done
    run_case "$i" "${pair#*:}" "${pair%%:*}" &
  done
done
wait
bad=0
for i in "${!cases[@]}"; do
  if ! cmp -s "$out/$i.ref" "$out/$i.cand"; then
    bad=1
    echo "DIFFERENT: battle $i: ${cases[$i]:0:120}"
    diff "$out/$i.ref" "$out/$i.cand" | head -20
  elif ! grep -q '"hash"' "$out/$i.ref"; then
    bad=1
    echo "NO REPORT: battle $i: ${cases[$i]:0:120}"
    head -5 "$out/$i.ref"
  fi
done
echo "${#cases[@]} battles compared: $([ $bad -eq 0 ] && echo identical || echo DIFFERENT)"
for i in "${!cases[@]}"; do
  grep -o '"hash": "[0-9a-f]*"' "$out/$i.ref" | tr '\n' ' '
  grep -o '"frames": [0-9]*' "$out/$i.ref" | tr '\n' ' '
  grep -o '"winner": "[a-z]*"' "$out/$i.ref"
done >"${HASH_LIST:-/dev/null}"
exit $bad
