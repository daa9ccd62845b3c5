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
dir="${1:-census-runs}"
if [ ! -x build/bin/kubalto-search ]; then
  echo "run_census.sh: build/bin/kubalto-search not found; run 'make build' in the repository's root first" >&2
  exit 2
fi
mkdir -p "$dir" || exit 2
[ -x "$dir/kubalto-search" ] || cp build/bin/kubalto-search "$dir/" || exit 2
cd "$dir" || exit 2
run() {  # rule bound
  name="u$2-$1"
  nice /usr/bin/time -v -o "$name.time" -a ./kubalto-search census --rule "$1" --bound "$2" \
    --jobs 2 --output "$name.jsonl" --checkpoint "$name.checkpoint" --checkpoint-interval 30 \
    >> "$name.log" 2>&1
}
for u in 56 57 58 59 60; do run central $u; done
run central 69
run extreme 69
for u in 61 62 63 64 65 66 67 68; do run central $u; done
