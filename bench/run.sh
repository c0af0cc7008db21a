#!/usr/bin/env bash
# Speed and memory of the suite against cat, sed, csplit, perl, mv and touch.
#
#   bench/run.sh [--short] [--bin DIR] [--size MIB] [--runs N] [--report FILE] ...
#
# Without --bin it builds the programs (Release) in build/bench first. The
# inputs go to a scratch directory (BENCH_SCRATCH, default under TMPDIR) that
# is removed at the end. --short is the smoke test: small inputs, one run.
# Figures are printed as Markdown; no time makes the run fail.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

bin=""
args=()
while [ $# -gt 0 ]; do
    case $1 in
        --bin) bin=$2; shift 2 ;;
        *) args+=("$1"); shift ;;
    esac
done
if [ -z "$bin" ]; then
    source "$root/scripts/common.sh"
    bin="$root/build/bench"
    configure_build "$bin" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
fi
scratch=${BENCH_SCRATCH:-${TMPDIR:-/tmp}/tessaret-bench-$$}
exec python3 "$root/bench/run.py" --bin "$bin" --scratch "$scratch" "${args[@]}"
