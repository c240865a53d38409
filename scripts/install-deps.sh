#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need; only what is missing.
set -euo pipefail

PACKAGES=(
  g++
  cmake
  ninja-build
  pkg-config
  git
  curl
  ca-certificates
  openssl
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  nlohmann-json3-dev
  libfmt-dev
  libsimdjson-dev
  libcurl4-openssl-dev
  libsodium-dev
  libssl-dev
  libsqlite3-dev
  libcpp-httplib-dev
  zlib1g-dev
  libcli11-dev
  libstb-dev
  libfreetype-dev
  libsdl2-dev
  libegl-dev
  libgl-dev
  libgl1-mesa-dri
  libegl-mesa0
  xvfb
  xauth
  x11-apps
  x11-utils
  fonts-noto-cjk
  fonts-dejavu-core
  nginx
  libjs-chart.js
  chromium
  clang-14
  libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}" >&2
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
# nginx is only run by the tests on loopback ports with their own configuration; the
# package's own service is not wanted.
if [ -x /usr/sbin/service ] && printf '%s\n' "${missing[@]}" | grep -qx nginx; then
  $SUDO service nginx stop >/dev/null 2>&1 || true
fi
