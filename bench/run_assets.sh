#!/usr/bin/env bash
# The asset manager's figures, each against a baseline measured in the same run:
#  1. download: a loopback nginx serving 400 files of 64 KiB and 8 of 16 MiB; our downloader
#     (10 transfers at once), until the batch is on the disk, against the floor: a plain local
#     copy of the same files and one flush of the file system (no network); and, until its end
#     is reported, against `curl --parallel --parallel-max 10` fetching them into a folder;
#     median of 5 alternating runs after one warm-up of each
#  2. planning: a 100,000-asset / 20,000-bundle manifest loaded, verified and planned
#     against a half-filled cache (and against a cache with no bundle yet), against a plain
#     nlohmann parse of its text
#  3. per-frame cost of the manager with that package and no active download
# Usage: bench/run_assets.sh [build-dir]   (default: build)
set -euo pipefail
[ -n "${QUORV_BENCH_TRACE:-}" ] && set -x
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-${QUORV_BUILD_DIR:-$ROOT/build}}"
PACK="$BUILD/bin/quorv-pack"
DOWNLOAD="$BUILD/bin/bench_assets_download"
PLANNING="$BUILD/bin/bench_assets_planning"
RUNS="${QUORV_BENCH_RUNS:-5}"
for f in "$PACK" "$DOWNLOAD" "$PLANNING"; do
  [ -x "$f" ] || { echo "missing $f: build first (./quorv build)" >&2; exit 1; }
done

WORK="$(mktemp -d /tmp/quorv-bench-assets.XXXXXX)"
chmod 755 "$WORK"   # nginx workers may run as another user
cleanup() {
  "$ROOT/scripts/nginx-host.sh" stop "$WORK/nginx" 2>/dev/null || true
  [ -n "${QUORV_BENCH_KEEP:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT

median() { sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

echo "== building the download package (400 x 64 KiB, 8 x 16 MiB)"
mkdir -p "$WORK/src/Assets/Small" "$WORK/src/Assets/Big"
for i in $(seq 1 400); do head -c 65536 /dev/urandom > "$WORK/src/Assets/Small/f$i.bytes"; done
for i in $(seq 1 8); do head -c 16777216 /dev/urandom > "$WORK/src/Assets/Big/b$i.bytes"; done
PUB="$("$PACK" keygen --out "$WORK/keys/bench")"
"$PACK" build --source "$WORK/src" --package DefaultPackage --version 1.0.0 --key "$WORK/keys/bench.key" \
  --out "$WORK/cdn" --per-file
VDIR="$WORK/cdn/DefaultPackage/1.0.0"

PORT="$("$ROOT/scripts/nginx-host.sh" start "$WORK/cdn" "$WORK/nginx")"

BASE="http://127.0.0.1:$PORT/DefaultPackage/1.0.0"
: > "$WORK/urls.cfg"
# The manifest's order, which is the order our downloader takes the files in.
grep -o '"name": "[^"]*"' "$VDIR/DefaultPackage_1.0.0.manifest" | cut -d'"' -f4 | while read -r n; do
  printf 'url = "%s/%s"\noutput = "%s/curl-out/%s"\n' "$BASE" "$n" "$WORK" "$n" >> "$WORK/urls.cfg"
done
FILES=$(grep -c '^url' "$WORK/urls.cfg")

run_curl() {
  rm -rf "$WORK/curl-out"; mkdir -p "$WORK/curl-out"
  local t0 t1; t0=$(date +%s.%N)
  curl -s --no-progress-meter --fail --parallel --parallel-max 10 -K "$WORK/urls.cfg"
  t1=$(date +%s.%N)
  [ "$(ls "$WORK/curl-out" | wc -l)" -eq "$FILES" ] || { echo "curl fetched too few files" >&2; exit 1; }
  awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.4f\n", b - a}'
}
run_ours() {
  rm -rf "$WORK/persistent"
  "$DOWNLOAD" --base "$BASE" --version 1.0.0 --pubkey "$PUB" --persistent "$WORK/persistent"
}
run_copy() {
  rm -rf "$WORK/copy-out"
  "$DOWNLOAD" --copy-from "$VDIR" --copy-to "$WORK/copy-out" | sed 's/.*copy_seconds=\([0-9.]*\).*/\1/'
}
field() { echo "$1" | sed "s/.*$2=\([0-9.]*\).*/\1/"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

echo "== download: $FILES files, median of $RUNS runs each (after a warm-up)"
run_curl > /dev/null; run_ours > /dev/null; run_copy > /dev/null
for f in curl ours durable copy total; do : > "$WORK/$f.txt"; done
# Each timed run starts with nothing of the others left to write: a flush measures its own bytes.
settle() { rm -rf "$WORK/curl-out" "$WORK/copy-out" "$WORK/persistent"; sync -f "$WORK/urls.cfg"; }
for r in $(seq 1 "$RUNS"); do
  settle; p=$(run_copy); settle; c=$(run_curl); settle; o=$(run_ours)
  d=$(field "$o" download_seconds); u=$(field "$o" durable_seconds); t=$(field "$o" total_seconds)
  echo "$p" >> "$WORK/copy.txt"; echo "$c" >> "$WORK/curl.txt"; echo "$d" >> "$WORK/ours.txt"
  echo "$u" >> "$WORK/durable.txt"; echo "$t" >> "$WORK/total.txt"
  printf '  run %d: copy+flush %.3f s, curl %.3f s, ours %.3f s reported, %.3f s on the disk (whole program %.3f s)\n' \
    "$r" "$p" "$c" "$d" "$u" "$t"
done
COPY_MED=$(median < "$WORK/copy.txt"); CURL_MED=$(median < "$WORK/curl.txt"); OURS_MED=$(median < "$WORK/ours.txt")
DURABLE_MED=$(median < "$WORK/durable.txt"); TOTAL_MED=$(median < "$WORK/total.txt")
printf 'download median: ours on the disk %.3f s, local copy + flush %.3f s, ratio %s (goal <= 1.10)\n' \
  "$DURABLE_MED" "$COPY_MED" "$(ratio "$DURABLE_MED" "$COPY_MED")"
printf 'download median: ours reported %.3f s, curl %.3f s, ratio %s; whole program %.3f s\n' \
  "$OURS_MED" "$CURL_MED" "$(ratio "$OURS_MED" "$CURL_MED")" "$TOTAL_MED"
"$ROOT/scripts/nginx-host.sh" stop "$WORK/nginx"

echo "== planning and per-frame cost (median of 5 repetitions)"
"$PLANNING" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null | tee "$WORK/planning.txt" \
  | grep -E '_median'
plain=$(awk '/BM_PlainNlohmannParse.*_median/ {print $2}' "$WORK/planning.txt")
plan=$(awk '/BM_Planning.*_median/ {print $2}' "$WORK/planning.txt")
first=$(awk '/BM_FirstRunPlanning.*_median/ {print $2}' "$WORK/planning.txt")
frame=$(awk '/BM_ManagerFrame_median/ {print $2}' "$WORK/planning.txt")
printf 'planning median: ours %s ms, plain nlohmann parse %s ms, ratio %.2f (goal <= 0.25)\n' \
  "$plan" "$plain" "$(awk -v a="$plan" -v b="$plain" 'BEGIN {print a / b}')"
printf 'planning on a first run (manifest cached, no bundle yet): %s ms, ratio %.2f\n' \
  "$first" "$(awk -v a="$first" -v b="$plain" 'BEGIN {print a / b}')"
printf 'per-frame cost with 20,000 bundles and no download: %s ns (goal < 5000 ns)\n' "$frame"
