#!/bin/sh
# The census runs of docs/results.md, one after the other, from a directory
# outside the repository that holds this script and a copy of
# kubalto-search. Each run is checkpointed; running this script again
# resumes the one that was interrupted (finished runs say "nothing to
# do"). CPU time and memory of each run: *.time.
cd "$(dirname "$0")"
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
