#!/usr/bin/env bash
# Installs the Debian packages Quarrow builds and tests with, then configures
# and builds it. Usage: scripts/setup.sh [build-folder] [extra cmake options]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
shift || true

packages=(build-essential cmake pkg-config libode-dev libpng-dev zlib1g-dev
          libsdl2-dev libgl-dev nettle-dev libgtest-dev googletest libbenchmark-dev
          clang libclang-rt-14-dev xvfb xauth
          libepoxy-dev libegl1 libegl-mesa0 libgl1-mesa-dri
          libfreetype-dev fonts-dejavu-core xdotool x11-apps)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "quarrow: installing ${missing[*]}" >&2
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
# QUARROW_BUILD_TARGET builds one target (e.g. fuzz_all) instead of everything.
cmake --build "$build" -j"$(nproc)" ${QUARROW_BUILD_TARGET:+--target "$QUARROW_BUILD_TARGET"}
