#!/bin/bash
# The census of counts of U = 100 as a ledger on a Slurm cluster: a job
# array of whole nodes, each running its share of the slices (every 16th,
# cheap ones first) with `kubalto-search census --counts` on all of its
# cores. Submit from the root of a clone on a shared file system after
# `make build`; resubmit until `docs/ledger.sh status 100 central a` and
# `... central b` (the second computation, fill order b) say that nothing
# is left. At the time limit Slurm sends SIGTERM to every
# task: the slice under way writes its checkpoint in $KUBALTO_LEDGER_WORK
# and the next job resumes it. The array's tasks leave the finished slices
# in the ledger uncommitted (one clone, many jobs); commit them once, when
# the array is done:
#   git add docs/census/ledger/u100-central-* && git commit -m "Ledger u100"
# then the comparison of the two computations, slice by slice (the drawn
# slices apart), on any one node:
#   docs/ledger.sh compare 100 central a
# (docs/slurm_ledger.sh runs the same ledger under kubalto-search-mpi,
# each slice over all of a job's ranks.)
#SBATCH --job-name=u100-ledger
#SBATCH --array=0-15
#SBATCH --nodes=1
#SBATCH --exclusive                   # every core of the node for one slice at a time
#SBATCH --time=02:00:00
set -euo pipefail
cd "${SLURM_SUBMIT_DIR:-.}"
# Slices resume from files that every node sees: keep the work on a shared
# file system (the default is under the home directory).
export KUBALTO_LEDGER_WORK=${KUBALTO_LEDGER_WORK:-$HOME/kubalto-ledger}
export KUBALTO_LEDGER_SHARE=${SLURM_ARRAY_TASK_ID:-0}/${SLURM_ARRAY_TASK_COUNT:-1}
export KUBALTO_LEDGER_COMMIT=0
export KUBALTO_BUILD_COMMIT=$(git rev-parse --short HEAD)
docs/ledger.sh run 100 central a
docs/ledger.sh run 100 central b
