#!/usr/bin/env bash
# Builds Quarrow with its stock data and starts the game. Where no display
# exists, says so and runs a headless race instead.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh" "$here/build"
cd "$here/build"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x ./quarrow ]; then
  exec ./quarrow "$@"
fi
echo "quarrow: no display available; running a headless race of five robots on rabbithill instead" >&2
exec ./quarrow-sim race --track rabbithill --robots 5 --laps 1 --seed "$RANDOM"
