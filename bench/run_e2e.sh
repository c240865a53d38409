#!/usr/bin/env bash
# The end-to-end figures of the client, each against a baseline or limit measured in the same
# run, written to bench/REPORT-e2e.md:
#  1. first-run download of a 200 MiB demo package from a loopback nginx: the client's download
#     phase (from "开始下载资源文件！" to "资源文件下载完毕！" on its log, every file verified
#     and moved into the cache) against `curl --parallel --parallel-max 10` fetching the same
#     files into a folder; median of alternating runs after one warm-up of each (goal <= 1.2)
#  2. start-up with nothing to download: the Player's frames until the game scene with
#     --no-window against the frames that the flow's own waits take (FLOW_FRAMES, goal: at
#     most 2 more), and real time until the game scene with the window (goal <= 3.5 s)
# Usage: bench/run_e2e.sh [build-dir]   (default: build; QUORV_BENCH_RUNS=5 runs of each)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "${1:-${QUORV_BUILD_DIR:-$ROOT/build}}" && pwd)"
CLIENT="$BUILD/bin/quorv-client"
RUNS="${QUORV_BENCH_RUNS:-5}"
REPORT="$ROOT/bench/REPORT-e2e.md"
for f in "$CLIENT" "$BUILD/bin/quorv-pack" "$BUILD/lib/libQuorvGame.so"; do
  [ -e "$f" ] || { echo "missing $f: build first (./quorv build)" >&2; exit 1; }
done
[ "${BASH_VERSINFO[0]}" -ge 5 ] || { echo "bash 5 is needed (EPOCHREALTIME)" >&2; exit 1; }

WORK="$(mktemp -d /tmp/quorv-bench-e2e.XXXXXX)"
chmod 755 "$WORK"   # nginx workers may run as another user
cleanup() {
  "$ROOT/scripts/nginx-host.sh" stop "$WORK/nginx" 2>/dev/null || true
  [ -n "${QUORV_BENCH_KEEP:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT

median() { sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

mkdir -p "$WORK/host"
PORT="$("$ROOT/scripts/nginx-host.sh" start "$WORK/host" "$WORK/nginx")"
URL="http://127.0.0.1:$PORT"
echo "== staging the demo with 200 MiB of art (50 bundles of 4 MiB) on $URL"
"$ROOT/demo/stage.sh" --build "$BUILD" --keys "$WORK/keys" --url "$URL" --host "$WORK/host" \
  --streaming "$WORK/streaming" --art-folders 50 --art-kib 4096
VDIR="$WORK/host/cdn/Android/20270101/DefaultPackage/1.4.20"

# The files a first run downloads: the host version's bundles that the built-in copy lacks.
names() { grep -o '"name": *"[^"]*\.bundle"' "$1" | sed 's/.*"\([^"]*\.bundle\)"/\1/' | sort; }
names "$VDIR/DefaultPackage_1.4.20.manifest" > "$WORK/host.names"
names "$WORK/streaming/Packages/DefaultPackage/"DefaultPackage_*.manifest > "$WORK/builtin.names"
comm -23 "$WORK/host.names" "$WORK/builtin.names" > "$WORK/download.names"
FILES=$(wc -l < "$WORK/download.names")
BYTES=$(cd "$VDIR" && xargs stat -c %s < "$WORK/download.names" | awk '{s+=$1} END {print s}')
: > "$WORK/urls.cfg"
while read -r n; do
  printf 'url = "%s/cdn/Android/20270101/DefaultPackage/1.4.20/%s"\noutput = "%s/curl-out/%s"\n' "$URL" "$n" "$WORK" "$n" >> "$WORK/urls.cfg"
done < "$WORK/download.names"

run_curl() {
  rm -rf "$WORK/curl-out"; mkdir -p "$WORK/curl-out"
  local t0=$EPOCHREALTIME
  curl -s --no-progress-meter --fail --parallel --parallel-max 10 -K "$WORK/urls.cfg"
  local t1=$EPOCHREALTIME
  [ "$(ls "$WORK/curl-out" | wc -l)" -eq "$FILES" ] || { echo "curl fetched too few files" >&2; exit 1; }
  awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.4f\n", b - a}'
}

# Runs the client, stamping every line of its output with the time it arrived; prints the
# stamped lines into $WORK/client.txt and the process's wall time.
run_client() {  # run_client PERSISTENT [client options...]
  local persistent="$1"; shift
  local t0=$EPOCHREALTIME status
  set +e
  "$CLIENT" --streaming-assets "$WORK/streaming" --persistent-data "$persistent" --max-seconds 120 "$@" 2>&1 \
    | while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done > "$WORK/client.txt"
  status=${PIPESTATUS[0]}
  set -e
  local t1=$EPOCHREALTIME
  [ "$status" -eq 0 ] || { echo "the client failed (exit $status):" >&2; tail -20 "$WORK/client.txt" >&2; exit 1; }
  awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.4f\n", b - a}'
}
stamp_of() { grep -m1 -F "$1" "$WORK/client.txt" | cut -d' ' -f1; }

run_first() {   # prints: download-seconds whole-run-seconds
  rm -rf "$WORK/persistent"
  local wall; wall=$(run_client "$WORK/persistent" --yes)
  local a b; a=$(stamp_of "开始下载资源文件！"); b=$(stamp_of "资源文件下载完毕！")
  [ -n "$a" ] && [ -n "$b" ] || { echo "no download phase in the client's output" >&2; exit 1; }
  local cached; cached=$(find "$WORK/persistent/Packages/DefaultPackage/bundles" -name '*.bundle' | wc -l)
  [ "$cached" -eq "$FILES" ] || { echo "the client cached $cached of $FILES files" >&2; exit 1; }
  awk -v a="$a" -v b="$b" -v w="$wall" 'BEGIN {printf "%.4f %.4f\n", b - a, w}'
}

echo "== 1. first-run download: $FILES files, $BYTES bytes; median of $RUNS alternating runs after a warm-up"
run_curl > /dev/null; run_first > /dev/null
: > "$WORK/curl.txt"; : > "$WORK/ours.txt"; : > "$WORK/whole.txt"; ROWS1=""
for r in $(seq 1 "$RUNS"); do
  c=$(run_curl); first=$(run_first); read -r o w <<< "$first"
  echo "$c" >> "$WORK/curl.txt"; echo "$o" >> "$WORK/ours.txt"; echo "$w" >> "$WORK/whole.txt"
  printf '  run %d: curl %.3f s, client download %.3f s (whole first run %.3f s)\n' "$r" "$c" "$o" "$w"
  ROWS1+=$(printf '| %d | %.3f s | %.3f s | %.3f s |' "$r" "$c" "$o" "$w")$'\n'
done
CURL_MED=$(median < "$WORK/curl.txt"); OURS_MED=$(median < "$WORK/ours.txt"); WHOLE_MED=$(median < "$WORK/whole.txt")
R1=$(ratio "$OURS_MED" "$CURL_MED")
printf 'download median: curl %.3f s, client %.3f s, ratio %s (goal <= 1.20)\n' "$CURL_MED" "$OURS_MED" "$R1"

# ----- 2. start-up with nothing to download -----
# The device already holds the package: one run with the window fills its cache.
rm -rf "$WORK/warm"
run_client "$WORK/warm" --yes > /dev/null
scene_line() { grep -m1 -F "[QuorvGame] scene started at frame" "$WORK/client.txt" | sed 's/.*at frame \([0-9]*\), \([0-9.]*\) s.*/\1 \2/'; }
nothing_downloaded() { grep -q -F "Not found any download files !" "$WORK/client.txt" || { echo "the warm run downloaded" >&2; exit 1; }; }

: > "$WORK/win-real.txt"; : > "$WORK/win-wall.txt"; ROWS2=""
for r in $(seq 1 "$RUNS"); do
  wall=$(run_client "$WORK/warm" --yes); nothing_downloaded
  scene=$(scene_line); read -r frames real <<< "$scene"
  echo "$real" >> "$WORK/win-real.txt"; echo "$wall" >> "$WORK/win-wall.txt"
  ROWS2+=$(printf '| %d | %d | %.3f s | %.3f s |' "$r" "$frames" "$real" "$wall")$'\n'
done
WIN_REAL=$(median < "$WORK/win-real.txt"); WIN_WALL=$(median < "$WORK/win-wall.txt")
printf 'with the window: game scene after %.3f s of the Player (process %.3f s), goal <= 3.5 s\n' "$WIN_REAL" "$WIN_WALL"

# The frames that a start-up with nothing to download needs without a window, each for a wait
# of the flow's own (tests/StartBoot/Patch/frames_test.cpp pins them state by state): the first
# frame, then service.dat and the service record (2; GameLaunch's first update falls in the
# record's frame), GameSplash's first update (1), the SDK's answers to initialisation, agreement
# and login (3), the package's initialisation and its manifest (1 each; the version state and
# the downloader take none), the hot-code list, the metadata image and the module (3), the
# notice step's own frame and its three announcement lists (4), the game scene's load (1). The
# game's line "scene started at frame N" is written in that last frame.
FLOW_FRAMES=17
NOWIN="not measured: this quorv-client has no --no-window option"
ROWS3=""
if "$CLIENT" --help 2>/dev/null | grep -q -- "--no-window"; then
  : > "$WORK/nowin-frames.txt"
  for r in $(seq 1 "$RUNS"); do
    wall=$(run_client "$WORK/warm" --no-window); nothing_downloaded
    scene=$(scene_line); read -r frames real <<< "$scene"
    echo "$frames" >> "$WORK/nowin-frames.txt"
    ROWS3+=$(printf '| %d | %d | %.3f s | %.3f s |' "$r" "$frames" "$real" "$wall")$'\n'
  done
  NOWIN_FRAMES=$(median < "$WORK/nowin-frames.txt")
  NOWIN="**$NOWIN_FRAMES frames** (median) against the $FLOW_FRAMES that the flow's own waits take: ratio $(ratio "$NOWIN_FRAMES" "$FLOW_FRAMES") (goal: at most $((FLOW_FRAMES + 2)) frames)"
fi
echo "without the window: $NOWIN"

CPU="$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//') ($(nproc) cores)"
{
  cat <<EOF
# End-to-end figures

Produced with one command (after \`./quorv build\`):

    bench/run_e2e.sh            # or: bench/run_e2e.sh <build-dir>

Measured $(date -u +%Y-%m-%d) on $CPU, load average $(cut -d' ' -f1-3 /proc/loadavg) at the end,
build \`$(basename "$BUILD")\`, $RUNS runs of each. The demo content is staged by \`demo/stage.sh\`
and served by nginx on 127.0.0.1 (\`scripts/nginx-host.sh\`).

## 1. First-run download (200 MiB demo package, loopback nginx)

The host version carries 50 art folders of 4 MiB (one bundle each) on top of the built-in
copy; a first run downloads $FILES files, $BYTES bytes ($(awk -v b="$BYTES" 'BEGIN {printf "%.1f", b / 1048576}') MiB). Baseline: \`curl --parallel
--parallel-max 10 -K urls.cfg\` fetching the same files into a folder, timed around the curl
process. Client: \`quorv-client --yes\` with an empty persistent-data folder, timed from the
log line "开始下载资源文件！" to "资源文件下载完毕！" (each line stamped as it arrives on the
client's output): every file downloaded ten at a time, its size and BLAKE2b-256 hash checked
against the signed manifest, and moved into the cache. Alternating runs after one warm-up of each.

| run | curl | client download | whole first run (start-up, animations, download, game scene) |
|---|---|---|---|
${ROWS1}| **median** | **$(printf '%.3f' "$CURL_MED") s** | **$(printf '%.3f' "$OURS_MED") s** | $(printf '%.3f' "$WHOLE_MED") s |

Ratio client / curl: **$R1** (goal ≤ 1.20).

## 2. Start-up with nothing to download

The device already holds the package (one earlier run filled its cache), so the patch step
finds nothing to download. The figures come from the game module's own line "[QuorvGame]
scene started at frame N, T s after start-up", written as the game scene comes up (frame
count and real time of the Player), and from the process's wall time.

With the start-up window (\`--yes\`): the Player's real time until the game scene is
**$(printf '%.3f' "$WIN_REAL") s** (median; goal ≤ 3.5 s: the progress animations of one second each
plus at most half a second); the whole process took $(printf '%.3f' "$WIN_WALL") s.

| run | frames | Player time | process |
|---|---|---|---|
${ROWS2}
Without the window (\`--no-window\`): $NOWIN.
EOF
  if [ -n "$ROWS3" ]; then
    printf '\n| run | frames | Player time | process |\n|---|---|---|---|\n%s' "$ROWS3"
  fi
  # Where the flow's frames go; pinned by tests/StartBoot/Patch/frames_test.cpp, not measured here.
  cat <<'STATES'

Frames per state without the window, as `tests/StartBoot/Patch/frames_test.cpp` pins them
(frame numbers of the Player; a login through the SDK stand-in):

| frames | what waits |
|---|---|
| 1–3 | "service.dat", then the service record (each read in the frame after it was asked for); the patch operation starts in frame 3, where `GameLaunch`'s first update enters `GameSplash` |
| 3–4 | `GameSplash`'s first update enters `SDKLoading` |
| 4–7 | `SDKLoading`: the SDK's answers to initialisation, agreement and login, one frame apart (a debug record leaves at the first update, frame 5) |
| 7–8 | `FsmInitializePackage`: the package's initialisation; `FsmRequestPackageVersion` changes state in the frame it is entered |
| 8–9 | `FsmUpdatePackageManifest`: the manifest update; `FsmCreateDownloader` finds nothing and enters `FsmStartGame` in the same frame |
| 9–12 | the hot-code list, the metadata image, the code module |
| 12–16 | the notice step's own frame without a window (the maintenance notice answered meanwhile), then the three announcement lists |
| 16–17 | the game scene's load; the game's line comes from frame 17 |

Before, every asset-manager operation that finished on a worker (initialisation, manifest
update, the list, the image, the module) was seen by its routine one frame late — 22 frames:
the manager took up the finished work only in its update after the routines had run.
STATES
} > "$REPORT"
echo "== written $REPORT"
