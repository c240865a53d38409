#!/usr/bin/env bash
# Runs every benchmark program in build/bin (bench_*) and the side-by-side scripts in bench/.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
status=0
for b in build/bin/bench_* build/bin/*_bench; do
  [ -x "$b" ] || continue
  echo "== $b"
  "$b" --benchmark_counters_tabular=true || status=1
done
for s in bench/run_*.sh; do
  [ -x "$s" ] || continue
  echo "== $s"
  "$s" || status=1
done
exit $status
