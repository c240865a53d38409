#!/usr/bin/env bash
# The demo: the client from a cold start to the game scene, on the bundled demo content served
# by the dev content server on a free loopback port. Called by `./quorv demo` after the build.
#
#   scripts/demo.sh [--fresh] [--benchmark] [client options...]
#
# --fresh      forget the device's downloads first (out/demo/persistent), so the run starts cold
# --benchmark  in the game scene, run its benchmark (1 s warm-up, 3 s recording) and end once
#              its end event has run; the console summary is printed, and the text and HTML
#              reports and the CSV log stay in out/demo/persistent/
# Client options are handed on (see build/bin/quorv-client --help). Without a terminal the
# boxes are confirmed at once and the run is limited to two minutes.
#
# Kept between runs in out/demo/: keys/ (the signing key; the secret key stays there),
# persistent/ (the device's settings and downloads: a second run downloads nothing).
# Rebuilt every run: host/ (what the content host serves), streaming-assets/ (the client's
# streaming-assets folder with the built-in package), client.log, server.log.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${QUORV_BUILD_DIR:-$ROOT/build}"
OUT="$ROOT/out/demo"
CLIENT="$BUILD/bin/quorv-client"
SERVER="$BUILD/bin/quorv-devserver"

fresh=0
client_args=()
for a in "$@"; do
  if [ "$a" = --fresh ]; then fresh=1; else client_args+=("$a"); fi
done

for f in "$CLIENT" "$SERVER" "$BUILD/bin/quorv-pack" "$BUILD/lib/libQuorvGame.so"; do
  [ -e "$f" ] || { echo "demo: $f is missing; run ./quorv demo (it builds first)" >&2; exit 1; }
done

mkdir -p "$OUT"
[ "$fresh" -eq 1 ] && rm -rf "$OUT/persistent"
rm -rf "$OUT/host" "$OUT/run" "$OUT/client.log"
mkdir -p "$OUT/host" "$OUT/run" "$OUT/persistent"

# The content host first: the service records name its port.
"$SERVER" --root "$OUT/host" --port 0 --port-file "$OUT/run/port" 2> "$OUT/server.log" &
server_pid=$!
stop_server() {
  if kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
}
trap stop_server EXIT
for _ in $(seq 100); do
  [ -s "$OUT/run/port" ] && break
  kill -0 "$server_pid" 2>/dev/null || { echo "demo: the content server did not start (see $OUT/server.log)" >&2; exit 1; }
  sleep 0.05
done
[ -s "$OUT/run/port" ] || { echo "demo: the content server did not report its port" >&2; exit 1; }
port="$(cat "$OUT/run/port")"
url="http://127.0.0.1:$port"

"$ROOT/demo/stage.sh" --build "$BUILD" --keys "$OUT/keys" --url "$url" \
  --host "$OUT/host" --streaming "$OUT/streaming-assets" --art-folders 4 --art-kib 2048

client_help="$("$CLIENT" --help 2>/dev/null || true)"
# A published version never changes: the device keeps the manifest of a version it has seen.
# When a rebuild (of the game module, say) gave this version other bytes, the device's
# downloads of it belong to another package, so they go.
version_dir="$OUT/host/cdn/Android/20270101/DefaultPackage/1.4.20"
cached_manifest="$OUT/persistent/Packages/DefaultPackage/manifests/DefaultPackage_1.4.20.manifest"
if [ -f "$cached_manifest" ] && ! cmp -s "$cached_manifest" "$version_dir/DefaultPackage_1.4.20.manifest"; then
  echo "demo: package 1.4.20 was rebuilt with other content since the last run; dropping the device's downloads"
  rm -rf "$OUT/persistent/Packages"
fi

supports() { [[ "$client_help" == *"$1"* ]]; }
given() { local o; for o in "${client_args[@]+"${client_args[@]}"}"; do [ "$o" = "$1" ] && return 0; done; return 1; }
if [ ! -t 0 ] || [ ! -t 1 ]; then
  if supports --yes && ! given --yes; then client_args+=(--yes); fi
  given --max-seconds || client_args+=(--max-seconds 120)
fi

bundles="$OUT/persistent/Packages/DefaultPackage/bundles"
cached_bytes() {
  { find "$bundles" -maxdepth 1 -type f -name '*.bundle' -printf '%s\n' 2>/dev/null || true; } | awk '{s+=$1} END {print s+0}'
}
before="$(cached_bytes)"

echo "demo: content host $url (serving $OUT/host), device data $OUT/persistent"
start=$(date +%s.%N)
set +e
"$CLIENT" --streaming-assets "$OUT/streaming-assets" --persistent-data "$OUT/persistent" \
  --log "$OUT/client.log" "${client_args[@]+"${client_args[@]}"}"
status=$?
set -e
end=$(date +%s.%N)
stop_server
after="$(cached_bytes)"

case "$status" in
  0) outcome="entered the game scene" ;;
  5) outcome="entered the game scene, but its benchmark did not run to its end" ;;
  3) outcome="stopped: the application quit through a box" ;;
  4) outcome="stopped: time ran out" ;;
  *) outcome="failed (exit status $status)" ;;
esac
grown=$(( after - before ))
[ "$grown" -lt 0 ] && grown=0
echo "demo: $outcome in $(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.1f", b - a}') s;" \
     "cache grew by $grown bytes ($after bytes of bundles cached); log: $OUT/client.log"
if given --benchmark; then
  newest() { ls -t "$OUT/persistent"/$1 2>/dev/null | head -n 1 || true; }
  for pattern in 'BenchmarkResult*.txt' 'BenchmarkReport_HTML*.html' 'performance_log_*.csv'; do
    f="$(newest "$pattern")"
    [ -n "$f" ] && echo "demo: benchmark output $f"
  done
fi
exit "$status"
