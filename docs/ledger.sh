#!/usr/bin/env bash
# A long census of counts as a ledger: slices of its units, one per value of
# entry 8, each run with `census --counts` and, once finished, committed as a
# small file under docs/census/ledger/, so that the run resumes on another
# machine from the repository alone. Run from the repository's root after
# `make build`:
#
#   docs/ledger.sh status U RULE ORDER      what is done and what is left
#   docs/ledger.sh run U RULE ORDER [N]     run (at most N) slices left, cheap ones first
#   docs/ledger.sh join U RULE ORDER        merge the slices into the whole
#
# RULE is central or extreme, ORDER the orbit-order engine's fill order (a
# or b). A slice runs under `nice` in $KUBALTO_LEDGER_WORK (default
# ~/kubalto-ledger, outside the repository) with a checkpoint, so a stopped
# slice resumes where it stopped (each unit's CPU seconds go to a .costs file
# beside it, the measure a cluster run is planned from); a finished one is verified, copied into
# the ledger and committed (set KUBALTO_LEDGER_COMMIT=0 to leave the commit
# to you). KUBALTO_SEARCH names another build of the tool, and
# KUBALTO_BUILD_COMMIT the commit it was built from. `join` refuses a gap, an overlap or a slice of another run (it
# is `kubalto-search merge`).
set -euo pipefail

tool=${KUBALTO_SEARCH:-build/bin/kubalto-search}
[ -x "$tool" ] || { echo "build first: make build" >&2; exit 2; }
[ $# -ge 4 ] || { sed -n '2,19p' "$0" >&2; exit 2; }
command=$1 bound=$2 rule=$3 order=$4 limit=${5:-1000000}
name="u$bound-$rule-$order"
ledger="docs/census/ledger/$name"
work="${KUBALTO_LEDGER_WORK:-$HOME/kubalto-ledger}/$name"
units=$("$tool" units census --bound "$bound")
values=$((bound - 32))          # entry 8 runs from 65 - U up to 32
block=$((units / values))       # the units of one value of entry 8

slice_name() { printf 'units-%09d-%09d.json' "$1" "$2"; }

case "$command" in
  status)
    done=0 left=0 cpu=0
    for ((k = 0; k < values; k++)); do
      first=$((k * block)) end=$(((k + 1) * block))
      if [ -f "$ledger/$(slice_name $first $end)" ]; then
        done=$((done + 1))
      else
        left=$((left + 1))
        [ $left -le 5 ] && echo "left: units $first:$end (entry 8 = $((65 - bound + k)))"
      fi
    done
    echo "$name: $done of $values slices done, $left left (ledger $ledger)"
    ;;
  run)
    mkdir -p "$ledger" "$work"
    ran=0
    # Cheap slices first: under the central rule the values of entry 8 far
    # below 32 prune at once, under the extreme rule those near 32.
    for ((i = 0; i < values && ran < limit; i++)); do
      k=$i
      [ "$rule" = extreme ] && k=$((values - 1 - i))
      first=$((k * block)) end=$(((k + 1) * block))
      file=$(slice_name $first $end)
      [ -f "$ledger/$file" ] && continue
      echo "slice $file (entry 8 = $((65 - bound + k)))"
      nice -n 19 /usr/bin/time -f '%U %S' -o "$work/$file.time" \
        "$tool" census --counts --bound "$bound" --rule "$rule" --fill-order "$order" \
        --units "$first:$end" --quiet --output "$work/$file" --checkpoint "$work/$file.checkpoint" \
        --unit-costs "$work/$file.costs"
      "$tool" verify "$work/$file" > /dev/null
      cp "$work/$file" "$ledger/$file"
      # CPU seconds of this session of the slice (user + system), and the build.
      echo "$(awk '{print $1 + $2}' "$work/$file.time") ${KUBALTO_BUILD_COMMIT:-$(git rev-parse --short HEAD)}" \
        > "$ledger/$file.cpu"
      if [ "${KUBALTO_LEDGER_COMMIT:-1}" = 1 ]; then
        git add "$ledger/$file" "$ledger/$file.cpu"
        git commit -q -m "Ledger $name: units $first:$end" -- "$ledger/$file" "$ledger/$file.cpu"
      fi
      ran=$((ran + 1))
    done
    ;;
  join)
    "$tool" merge "$ledger"/units-*.json
    ;;
  *)
    echo "unknown command '$command': status, run or join" >&2
    exit 2
    ;;
esac
