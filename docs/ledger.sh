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
#   docs/ledger.sh draw U RULE ORDER K SEED name K slices at random for a second computation
#   docs/ledger.sh second U RULE ORDER [N]  run (at most N) drawn slices in the other fill order
#   docs/ledger.sh compare U RULE ORDER     the drawn slices done both ways, side by side
#                                          (and any other slice done both ways)
#   docs/ledger.sh park U RULE ORDER        commit the stopped slices' checkpoints
#   docs/ledger.sh costs U RULE ORDER       every unit's CPU seconds, in unit order
#
# RULE is central or extreme, ORDER the orbit-order engine's fill order (a
# or b). A slice runs under `nice` in $KUBALTO_LEDGER_WORK (default
# ~/kubalto-ledger, outside the repository) with a checkpoint, so a stopped
# slice resumes where it stopped (stop it with SIGTERM to the tool, not to
# its process group, so that the session's CPU is recorded; each unit's
# CPU seconds go to a .costs file beside it, the measure a cluster run is
# planned from); a finished
# one is verified, copied into the ledger and committed (set
# KUBALTO_LEDGER_COMMIT=0 to leave the commit to you). KUBALTO_SEARCH names
# another build of the tool, and KUBALTO_BUILD_COMMIT the commit it was
# built from. `join` refuses a gap, an overlap or a slice of another run (it
# is `kubalto-search merge`). On a cluster, KUBALTO_LEDGER_RUNNER runs each
# slice's census instead of the tool, e.g. "srun build/bin/kubalto-search-mpi"
# (docs/slurm_ledger.sh; a slice's CPU is then the sum of its units' costs,
# as the ranks' CPU is not this process's). KUBALTO_LEDGER_SHARE=I/N runs
# only the slices k with k mod N = I, so that N jobs share one ledger, each
# slice on all of one machine's cores (docs/slurm_ledger_array.sh).
#
# A slice stopped halfway resumes only where its checkpoint is. `park`
# copies the checkpoint of each stopped slice of the run (both fill orders),
# with its unit costs and CPU so far, into the ledger's parked/ and commits
# it, so that a session on another machine resumes the slice there rather
# than starting it again; stop the slice's census first. `run`
# and `second` take a parked slice up when this machine holds none, and
# the commit of the finished slice removes it. A finished slice's unit
# costs are committed beside it (.costs.xz); `costs` joins them.
#
# The second computation of a drawn slice is the same units in the other
# fill order (every order cuts the same blocks of one value of entry 8, so
# the two files must agree in every count, fingerprint and subtotal); it
# goes to the ledger of that order, uU-RULE-OTHER. The draw is written to
# the ledger (second.txt) before the slices are run, so that the choice
# cannot follow the results.
set -euo pipefail

tool=${KUBALTO_SEARCH:-build/bin/kubalto-search}
[ -x "$tool" ] || { echo "build first: make build" >&2; exit 2; }
[ $# -ge 4 ] || { sed -n '2,50p' "$0" >&2; exit 2; }
command=$1 bound=$2 rule=$3 order=$4 limit=${5:-1000000}
name="u$bound-$rule-$order"
ledger="docs/census/ledger/$name"
work="${KUBALTO_LEDGER_WORK:-$HOME/kubalto-ledger}/$name"
units=$("$tool" units census --bound "$bound")
values=$((bound - 32))          # entry 8 runs from 65 - U up to 32
block=$((units / values))       # the units of one value of entry 8

slice_name() { printf 'units-%09d-%09d.json' "$1" "$2"; }

# Runs slice k (the units of entry 8 = 65 - U + k) in fill order $2 into
# that order's ledger, unless it is there.
ran=0
run_slice() {
  local k=$1 fill=$2
  local first=$((k * block)) end=$(((k + 1) * block))
  local file here="docs/census/ledger/u$bound-$rule-$2" there
  file=$(slice_name $first $end)
  there="${KUBALTO_LEDGER_WORK:-$HOME/kubalto-ledger}/u$bound-$rule-$fill"
  [ -f "$here/$file" ] && return 0
  if [ -n "${KUBALTO_LEDGER_SHARE:-}" ]; then
    [ $((k % ${KUBALTO_LEDGER_SHARE#*/})) -eq "${KUBALTO_LEDGER_SHARE%/*}" ] || return 0
  fi
  mkdir -p "$here" "$there"
  echo "slice $file (entry 8 = $((65 - bound + k)), fill order $fill)"
  # Each session of the slice appends its CPU to .time, so a slice stopped
  # and resumed counts every session's; one that starts afresh counts from
  # nothing.
  if [ ! -f "$there/$file.checkpoint" ] && [ -f "$here/parked/$file.checkpoint" ]; then
    echo "taking up the parked checkpoint $here/parked/$file.checkpoint"
    xz -dc "$here/parked/$file.costs.xz" > "$there/$file.costs"
    cp "$here/parked/$file.time" "$there/$file.time"
    cp "$here/parked/$file.checkpoint" "$there/$file.checkpoint"
  fi
  [ -f "$there/$file.checkpoint" ] || rm -f "$there/$file.time"
  nice -n 19 /usr/bin/time -a -f '%U %S' -o "$there/$file.time" \
    ${KUBALTO_LEDGER_RUNNER:-"$tool"} census --counts --bound "$bound" --rule "$rule" --fill-order "$fill" \
    --units "$first:$end" --quiet --output "$there/$file" --checkpoint "$there/$file.checkpoint" \
    --unit-costs "$there/$file.costs"
  "$tool" verify "$there/$file" > /dev/null
  cp "$there/$file" "$here/$file"
  # CPU seconds of this session of the slice (user + system), and the build.
  local cpu
  if [ -n "${KUBALTO_LEDGER_RUNNER:-}" ]; then
    cpu=$(awk '{s += $2} END {printf "%.2f", s}' "$there/$file.costs")
  else
    cpu=$(awk 'NF == 2 && $1 + 0 == $1 {s += $1 + $2} END {printf "%.2f", s}' "$there/$file.time")
  fi
  echo "$cpu ${KUBALTO_BUILD_COMMIT:-$(git rev-parse --short HEAD)}" > "$here/$file.cpu"
  xz -9 -c "$there/$file.costs" > "$here/$file.costs.xz"
  local parked=()
  for p in "$here/parked/$file".{checkpoint,costs.xz,time}; do
    [ -f "$p" ] && git rm -q --cached "$p" 2> /dev/null && parked+=("$p")
    rm -f "$p"
  done
  rmdir "$here/parked" 2> /dev/null || true
  if [ "${KUBALTO_LEDGER_COMMIT:-1}" = 1 ]; then
    git add "$here/$file" "$here/$file.cpu" "$here/$file.costs.xz"
    git commit -q -m "Ledger u$bound-$rule-$fill: units $first:$end" -- \
      "$here/$file" "$here/$file.cpu" "$here/$file.costs.xz" ${parked[@]+"${parked[@]}"}
  fi
  ran=$((ran + 1))
}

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
    for ((i = 0; i < values && ran < limit; i++)); do
      k=$i
      [ "$rule" = extreme ] && k=$((values - 1 - i))
      run_slice "$k" "$order"
    done
    ;;
  draw)
    [ $# -eq 6 ] || { echo "draw needs the number of slices and a seed" >&2; exit 2; }
    [ ! -f "$ledger/second.txt" ] || { echo "$ledger/second.txt exists: slices are drawn once" >&2; exit 2; }
    mkdir -p "$ledger"
    { echo "# drawn by: docs/ledger.sh draw $bound $rule $order $5 $6"
      python3 -c 'import random, sys
values, count, seed = map(int, sys.argv[1:])
for k in sorted(random.Random(seed).sample(range(values), count)): print(k)' "$values" "$5" "$6" |
        while read -r k; do
          echo "$(slice_name $((k * block)) $(((k + 1) * block))) entry 8 = $((65 - bound + k))"
        done
    } > "$ledger/second.txt"
    cat "$ledger/second.txt"
    ;;
  second)
    [ -f "$ledger/second.txt" ] || { echo "no slices drawn: docs/ledger.sh draw first" >&2; exit 2; }
    other=$([ "$order" = a ] && echo b || echo a)
    # The slices' first units (without the zeros that would make them
    # octal), cheap ones first as in run.
    drawn=$(grep -v '^#' "$ledger/second.txt" | sed 's/^units-0*\([0-9][0-9]*\)-.*/\1/; s/^units-0*-.*/0/' | sort -n)
    [ "$rule" = extreme ] && drawn=$(echo "$drawn" | sort -rn)
    for first in $drawn; do
      [ $ran -lt $limit ] || break
      run_slice $((first / block)) "$other"
    done
    ;;
  compare)
    other=$([ "$order" = a ] && echo b || echo a)
    agree=0 differ=0 left=0
    # Counts, fingerprints and subtotals: all of the summary before its run.
    by() { sed 's/.*"summary":{\(.*\),"progress_updates".*/\1/' "$1"; }
    while read -r file _; do
      [ -n "$file" ] && [ "${file#\#}" = "$file" ] || continue
      a_file="$ledger/$file" b_file="docs/census/ledger/u$bound-$rule-$other/$file"
      if [ ! -f "$a_file" ] || [ ! -f "$b_file" ]; then
        left=$((left + 1)); echo "$file: not yet done both ways"
      elif [ "$(by "$a_file")" = "$(by "$b_file")" ]; then
        agree=$((agree + 1)); echo "$file: agree"
      else
        differ=$((differ + 1)); echo "$file: DIFFER"
      fi
    done < "$ledger/second.txt"
    echo "$name against fill order $other: $agree agree, $differ differ, $left not yet done both ways"
    # Slices run both ways beyond the drawn ones (towards a whole second
    # computation): compared the same way, but counted apart, as they were
    # not chosen before the results.
    more=0 more_differ=0
    for a_file in "$ledger"/units-*.json; do
      [ -f "$a_file" ] || continue
      file=${a_file##*/} b_file="docs/census/ledger/u$bound-$rule-$other/${a_file##*/}"
      [ -f "$b_file" ] && ! grep -q "^$file" "$ledger/second.txt" || continue
      if [ "$(by "$a_file")" = "$(by "$b_file")" ]; then
        more=$((more + 1))
      else
        more_differ=$((more_differ + 1)); echo "$file (not drawn): DIFFER"
      fi
    done
    if [ $((more + more_differ)) -gt 0 ]; then
      echo "beyond the drawn slices: $more agree, $more_differ differ"
    fi
    [ $differ -eq 0 ] && [ $more_differ -eq 0 ]
    ;;
  join)
    "$tool" merge "$ledger"/units-*.json
    ;;
  park)
    parked=()
    for fill in a b; do
      here="docs/census/ledger/u$bound-$rule-$fill"
      there="${KUBALTO_LEDGER_WORK:-$HOME/kubalto-ledger}/u$bound-$rule-$fill"
      for checkpoint in "$there"/units-*.json.checkpoint; do
        [ -f "$checkpoint" ] || continue
        file=$(basename "$checkpoint" .checkpoint)
        [ -f "$here/$file" ] && continue
        mkdir -p "$here/parked"
        cp "$checkpoint" "$here/parked/$file.checkpoint"
        xz -9 -c "$there/$file.costs" > "$here/parked/$file.costs.xz"
        cp "$there/$file.time" "$here/parked/$file.time"
        parked+=("$here/parked/$file".{checkpoint,costs.xz,time})
        echo "parked $file (fill order $fill): $(grep -o '"next_unit":[0-9]*' "$checkpoint")"
      done
    done
    [ ${#parked[@]} -gt 0 ] || { echo "no stopped slice of u$bound-$rule to park"; exit 0; }
    if [ "${KUBALTO_LEDGER_COMMIT:-1}" = 1 ]; then
      git add "${parked[@]}"
      git commit -q -m "Ledger u$bound-$rule: park the stopped slices' checkpoints" -- "${parked[@]}"
    fi
    ;;
  costs)
    # The last line of a unit wins: a unit run again after a stop appends
    # its cost once more.
    for f in "$ledger"/units-*.json.costs.xz; do xz -dc "$f"; done |
      awk 'NF == 2 && $1 ~ /^[0-9]+$/ {c[$1] = $2} END {for (u in c) print u "\t" c[u]}' | sort -n
    ;;
  *)
    echo "unknown command '$command': status, run, join, draw, second, compare, park or costs" >&2
    exit 2
    ;;
esac
