#!/usr/bin/env bash
# Lays out the demo content for one content host: the package source assembled from demo/package
# and the built game module, the package built with quorv-pack into the host folder (with the
# service record and the notices), and a working copy of the streaming-assets folder with its
# built-in copy of the package, its service.dat and the public key of the signing key.
#
#   demo/stage.sh --build BUILD_DIR --keys KEY_DIR --url http://127.0.0.1:PORT [--cdn-url URL]
#                 [--host HOST_ROOT] [--streaming STREAMING_DIR]
#                 [--version 1.4.20] [--label TEXT] [--art-folders N] [--art-kib N per folder]
#                 [--builtin-version 1.4.0] [--shortts 20270101] [--debug]
#
# --host writes HOST_ROOT/service.json, HOST_ROOT/notice/*.json and the package below
# HOST_ROOT/cdn/Android/<shortTs>/ ("cdn-backup" is the fall-back address of the same files).
# The service record names --url for everything but the asset host, which is --cdn-url (by
# default the same host). --debug makes it a debug record: the SDK is initialised, but neither
# the agreement nor a login is asked for.
# --streaming replaces STREAMING_DIR with a fresh working copy. The built-in copy is the base
# package: the same code and scenes, its own build label and no art, so a first run downloads
# what the host version adds. Art is deterministic filler (the same bytes every run), so an
# unchanged host version never makes a cached bundle stale.
# The signing key is made in KEY_DIR when it has none; the secret key never leaves that folder.
set -euo pipefail

DEMO="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD="" KEYS="" URL="" CDN_URL="" HOST="" STREAMING=""
DEBUG=false VERSION="1.4.20" LABEL="" ART_FOLDERS=2 ART_KIB=256 BUILTIN_VERSION="1.4.0" SHORTTS="20270101"

usage() { sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    --build) BUILD="$2"; shift 2 ;;
    --keys) KEYS="$2"; shift 2 ;;
    --url) URL="${2%/}"; shift 2 ;;
    --cdn-url) CDN_URL="${2%/}"; shift 2 ;;
    --host) HOST="$2"; shift 2 ;;
    --streaming) STREAMING="$2"; shift 2 ;;
    --version) VERSION="$2"; shift 2 ;;
    --label) LABEL="$2"; shift 2 ;;
    --art-folders) ART_FOLDERS="$2"; shift 2 ;;
    --art-kib) ART_KIB="$2"; shift 2 ;;
    --builtin-version) BUILTIN_VERSION="$2"; shift 2 ;;
    --shortts) SHORTTS="$2"; shift 2 ;;
    --debug) DEBUG=true; shift ;;
    *) usage ;;
  esac
done
[ -n "$BUILD" ] && [ -n "$KEYS" ] && [ -n "$URL" ] || usage
[ -n "$HOST" ] || [ -n "$STREAMING" ] || usage
[[ "$VERSION" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "stage.sh: --version must be major.minor.build" >&2; exit 2; }
url_form='^https?://[A-Za-z0-9.:-]+(/[A-Za-z0-9._~/-]*)?$'
[ -n "$CDN_URL" ] || CDN_URL="$URL"
for u in "$URL" "$CDN_URL"; do
  [[ "$u" =~ $url_form ]] || { echo "stage.sh: $u is not a plain http address" >&2; exit 2; }
done
[[ "$SHORTTS" =~ ^[A-Za-z0-9._-]+$ ]] || { echo "stage.sh: --shortts must be a plain name" >&2; exit 2; }
[ -n "$LABEL" ] || LABEL="host $VERSION"
[[ "$LABEL" =~ ^[A-Za-z0-9\ ._-]+$ ]] || { echo "stage.sh: --label may hold letters, digits, blanks and ._-" >&2; exit 2; }

BUILD="$(cd "$BUILD" && pwd)"
PACK="$BUILD/bin/quorv-pack"
MODULE="$BUILD/lib/libQuorvGame.so"
REPORT_TEMPLATE="$BUILD/demo/BenchmarkReportTemplate.html"
for f in "$PACK" "$MODULE" "$REPORT_TEMPLATE"; do
  [ -e "$f" ] || { echo "stage.sh: $f is missing (build the quorv_demo target first)" >&2; exit 1; }
done

# The signing key: private to this user from the start.
mkdir -p "$KEYS"
chmod 700 "$KEYS"
if [ ! -s "$KEYS/quorv.key" ] || [ ! -s "$KEYS/quorv.pub" ]; then
  "$PACK" keygen --out "$KEYS/quorv" >/dev/null
fi
PUBLIC_KEY="$(tr -d '[:space:]' < "$KEYS/quorv.pub")"

WORK="$(mktemp -d "${TMPDIR:-/tmp}/quorv-stage.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

# Text for the right-hand side of a sed substitution with '|' as the delimiter.
sed_text() { printf '%s' "$1" | sed -e 's/[\\|&]/\\&/g'; }

fill() {  # fill TEMPLATE OUT: the placeholders of the demo's templates
  local major minor build
  IFS=. read -r major minor build <<< "$VERSION"
  sed -e "s|@HOST@|$(sed_text "$URL")|g" -e "s|@CDN@|$(sed_text "$CDN_URL")|g" -e "s|@SHORTTS@|$SHORTTS|g" -e "s|@DEBUG@|$DEBUG|g" \
      -e "s|@MAJOR@|$major|g" -e "s|@MINOR@|$minor|g" -e "s|@BUILD@|$build|g" "$1" > "$2"
}

# Deterministic filler: the same name gives the same bytes on every machine and run.
filler() {  # filler SEED KIB OUT
  # (head closes the pipe once it has enough; the cipher's broken pipe is no failure)
  { openssl enc -aes-128-ctr -nosalt -pbkdf2 -iter 1 -pass "pass:$1" < /dev/zero 2>/dev/null || true; } \
    | head -c "$(( $2 * 1024 ))" > "$3"
}

source_tree() {  # source_tree OUT LABEL ART_FOLDERS
  local out="$1" label="$2" folders="$3"
  mkdir -p "$out"
  cp -R "$DEMO/package/." "$out/"
  # The build label travels in the game scene, so each variant has its own scene bundle.
  sed -i -e "s|@LABEL@|$label|" "$out/Assets/Scenes/Quorv.scene"
  mkdir -p "$out/Assets/HotDlls"
  cp "$MODULE" "$out/Assets/HotDlls/QuorvGame.dll.bytes"
  # The benchmark's HTML report template, with the chart library the build put inside it.
  mkdir -p "$out/Assets/Data/Benchmark"
  cp "$REPORT_TEMPLATE" "$out/Assets/Data/Benchmark/BenchmarkReportTemplate.html"
  "$PACK" metadata --name QuorvRuntime --payload "$DEMO/game/QuorvRuntime.metadata.txt" \
    --out "$out/Assets/HotDlls/QuorvRuntime.dll.bytes"
  local i j per
  for (( i = 1; i <= folders; i++ )); do
    mkdir -p "$out/Assets/Art/Pack$i"
    # Four textures a folder; one bundle a folder.
    per=$(( (ART_KIB + 3) / 4 ))
    for j in 1 2 3 4; do filler "Pack$i/tex$j/$ART_KIB" "$per" "$out/Assets/Art/Pack$i/tex$j.bytes"; done
  done
}

if [ -n "$HOST" ]; then
  mkdir -p "$HOST/notice" "$HOST/cdn/Android/$SHORTTS"
  HOST="$(cd "$HOST" && pwd)"
  source_tree "$WORK/host-src" "$LABEL" "$ART_FOLDERS"
  "$PACK" build --source "$WORK/host-src" --package DefaultPackage --version "$VERSION" \
    --key "$KEYS/quorv.key" --out "$HOST/cdn/Android/$SHORTTS" >/dev/null
  ln -sfn cdn "$HOST/cdn-backup"
  for f in "$DEMO"/cdn-template/notice/*.json; do fill "$f" "$HOST/notice/$(basename "$f")"; done
  fill "$DEMO/cdn-template/service.json" "$HOST/service.json.tmp"
  mv "$HOST/service.json.tmp" "$HOST/service.json"
fi

if [ -n "$STREAMING" ]; then
  rm -rf "$STREAMING"
  mkdir -p "$STREAMING"
  cp -R "$DEMO/streaming-assets/." "$STREAMING/"
  rm -f "$STREAMING/service.dat.in"
  fill "$DEMO/streaming-assets/service.dat.in" "$STREAMING/service.dat"
  sed -i -e "s|\"manifestPublicKey\": *\"[^\"]*\"|\"manifestPublicKey\": \"$PUBLIC_KEY\"|" "$STREAMING/client.settings.json"
  grep -q "\"manifestPublicKey\": \"$PUBLIC_KEY\"" "$STREAMING/client.settings.json" \
    || { echo "stage.sh: could not set the public key in client.settings.json" >&2; exit 1; }
  source_tree "$WORK/builtin-src" "built-in $BUILTIN_VERSION" 0
  "$PACK" build --source "$WORK/builtin-src" --package DefaultPackage --version "$BUILTIN_VERSION" \
    --key "$KEYS/quorv.key" --builtin "$STREAMING/Packages" >/dev/null
fi
