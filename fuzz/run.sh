#!/usr/bin/env bash
# The fuzz targets (clang, libFuzzer, ASan + UBSan), built in build-fuzz/ (or $QUORV_FUZZ_BUILD).
#   fuzz/run.sh build [cmake options] configures and builds them
#   fuzz/run.sh all [seconds]         builds, then fuzzes every target at once for that long
#                                     (default 60), keeping what it learns in out/fuzz/
#   fuzz/run.sh target BIN NAME SECONDS WORK
#                                     one target as a ctest test: its regressions, then
#                                     SECONDS of fuzzing from the checked-in corpus in WORK
# Findings (crashes, hangs, leaks, failed checks) land in out/fuzz/findings/<target>/ (or
# WORK/findings/<target>/); each becomes a file in fuzz/regressions/<target>/.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
FUZZ="$ROOT/fuzz"
BUILD="${QUORV_FUZZ_BUILD:-$ROOT/build-fuzz}"
JOBS="${QUORV_JOBS:-$(nproc)}"
# Inputs up to 64 KiB: the costly shapes (deep nesting, many keys, long runs) need room.
OPTIONS=(-max_len=65536 -timeout=10 -rss_limit_mb=2560 -malloc_limit_mb=2048 -print_final_stats=1)
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

build() {  # build [cmake options...]: options given are configured even in an existing folder
  if [ ! -f "$BUILD/build.ninja" ] || [ $# -gt 0 ]; then
    cmake -S "$FUZZ" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 "$@" >/dev/null
  fi
  cmake --build "$BUILD" -j "$JOBS"
}

# fuzz_one BIN NAME SECONDS CORPUS FINDINGS LOG: regressions once, then fuzzing.
fuzz_one() {
  local bin="$1" name="$2" seconds="$3" corpus="$4" findings="$5" log="$6"
  mkdir -p "$corpus" "$findings"
  local regressions="$FUZZ/regressions/$name"
  if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    "$bin" "${OPTIONS[@]}" -runs=0 "$regressions"/* >"$log.regressions" 2>&1 || {
      cat "$log.regressions"; echo "$name: a regression input fails again"; return 1; }
  fi
  "$bin" "${OPTIONS[@]}" -max_total_time="$seconds" -artifact_prefix="$findings/" \
    "$corpus" "$FUZZ/corpus/$name" >"$log" 2>&1
}

# One line per target: executions, corpus size, findings.
summary() {  # summary NAME LOG FINDINGS STATUS
  local runs units
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$2" | tail -1)
  units=$(grep -Eo 'corp: [0-9]+/[0-9]+[a-zA-Z]*' "$2" | tail -1 || true)
  printf '%-20s %12s executions  %-18s findings: %s%s\n' "$1" "${runs:-?}" "${units:-}" \
    "$(ls -A "$3" 2>/dev/null | wc -l)" "$([ "$4" = 0 ] || echo "  (exit $4)")"
}

cmd="${1:-all}"; shift || true
case "$cmd" in
  build) build "$@" ;;
  target)
    bin="$1" name="$2" seconds="$3" work="$4"
    corpus="$work/corpus/$name" findings="$work/findings/$name" log="$work/$name.log"
    rm -rf "$corpus" "$findings"; mkdir -p "$work"
    status=0
    fuzz_one "$bin" "$name" "$seconds" "$corpus" "$findings" "$log" || status=$?
    summary "$name" "$log" "$findings" "$status"
    if [ "$status" != 0 ]; then tail -n 60 "$log"; fi
    exit "$status"
    ;;
  all)
    seconds="${1:-60}"
    build
    out="$ROOT/out/fuzz"; mkdir -p "$out"
    targets=$(sed -n '/^set(QUORV_FUZZ_TARGETS/,/)/p' "$FUZZ/CMakeLists.txt" | tr -d '()' | sed 's/set//; s/QUORV_FUZZ_TARGETS//')
    echo "== fuzzing every target for ${seconds}s (inputs up to 64 KiB); corpus and findings in out/fuzz/"
    pids=()
    for t in $targets; do
      ( s=0; fuzz_one "$BUILD/fuzz_$t" "$t" "$seconds" "$out/corpus/$t" "$out/findings/$t" "$out/$t.log" || s=$?
        echo "$s" >"$out/$t.status" ) &
      pids+=($!)
    done
    for p in "${pids[@]}"; do wait "$p" || true; done
    status=0
    for t in $targets; do
      s=$(cat "$out/$t.status" 2>/dev/null || echo 1)
      summary "$t" "$out/$t.log" "$out/findings/$t" "$s"
      [ "$s" = 0 ] || status=1
    done
    [ "$status" = 0 ] || echo "findings: see out/fuzz/<target>.log; add each input to fuzz/regressions/<target>/"
    exit "$status"
    ;;
  *) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
esac
