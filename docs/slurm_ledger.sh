#!/bin/bash
# The census of counts of U = 100 as a ledger on a Slurm cluster: each job
# runs the slices left, cheap ones first, each over all of the job's ranks
# (rank 0 deals, the others search), and commits each finished slice to the
# ledger (docs/census/ledger/u100-central-a/), then the same for the
# second computation in fill order b (u100-central-b/: the drawn slices
# first, then every other one, so that every count has two). Submit from
# the root of a clone after `make build` (with Open MPI, so that
# kubalto-search-mpi is built), and resubmit until `docs/ledger.sh status
# 100 central a` and `... central b` say that nothing is left; push the
# commits when it is done. At the time limit
# Slurm sends SIGTERM to every task: the slice under way writes its
# checkpoint in $KUBALTO_LEDGER_WORK and the next job resumes it.
#SBATCH --job-name=u100-ledger
#SBATCH --nodes=16
#SBATCH --ntasks-per-node=64          # one rank per core
#SBATCH --cpus-per-task=1
#SBATCH --time=04:00:00
set -euo pipefail
cd "${SLURM_SUBMIT_DIR:-.}"
# Slices resume from files that every node sees: keep the work on a shared
# file system (the default is under the home directory).
export KUBALTO_LEDGER_WORK=${KUBALTO_LEDGER_WORK:-$HOME/kubalto-ledger}
export KUBALTO_LEDGER_RUNNER="srun --kill-on-bad-exit=1 build/bin/kubalto-search-mpi"
export KUBALTO_BUILD_COMMIT=$(git rev-parse --short HEAD)
docs/ledger.sh run 100 central a
# The second computation (fill order b), when the first is done: the drawn
# slices, then the rest.
docs/ledger.sh second 100 central a
docs/ledger.sh run 100 central b
docs/ledger.sh compare 100 central a
