#!/bin/sh
# The census runs of docs/results.md, one after the other. Run from the
# repository's root after `make build`:
#
#   docs/run_census.sh [DIRECTORY]     (default: census-runs)
#
# The program is copied into DIRECTORY (so that a rebuild does not change
# it under a run), and the outputs, checkpoints, logs and *.time (CPU time
# and memory of each run) go there. Each run is checkpointed; running this
# script again resumes the one that was interrupted (finished runs say
# "nothing to do").
#
# Their CPU times, one row per run with its engine and units:
#   docs/collect_census_runs.py census-runs --output census-runs/cost.tsv
dir="${1:-census-runs}"
if [ ! -x build/bin/kubalto-search ]; then
  echo "run_census.sh: build/bin/kubalto-search not found; run 'make build' in the repository's root first" >&2
  exit 2
fi
mkdir -p "$dir" || exit 2
[ -x "$dir/kubalto-search" ] || cp build/bin/kubalto-search "$dir/" || exit 2
cd "$dir" || exit 2
run() {  # engine rule bound [units A:B]
  name="u$3-$2-$1${4:+.$(echo "$4" | tr : -)}"
  nice /usr/bin/time -v -o "$name.time" -a ./kubalto-search census --engine "$1" --rule "$2" \
    --bound "$3" ${4:+--units "$4"} --jobs 2 --output "$name.jsonl" \
    --checkpoint "$name.checkpoint" --checkpoint-interval 30 >> "$name.log" 2>&1
}
# The published files of docs/census/ (the orbit-order runs take seconds).
for u in 69 72 74; do
  run orbit-order central $u
  run orbit-order extreme $u
done
run search-order central 69
# The search-order engine's U = 72, the second count of extents 70 ... 72:
# slices of entry 8's values (6400 units each), the cheap ones first.
for units in 0:128000 128000:192000 192000:224000 224000:230400 230400:236800 \
             236800:243200 243200:249600 249600:256000; do
  run search-order central 72 "$units"
done
# The slices joined into the whole census (refused while a slice is unfinished).
./kubalto-search merge u72-central-search-order.*-*.jsonl > u72-central-search-order.jsonl &&
  ./kubalto-search verify u72-central-search-order.jsonl
