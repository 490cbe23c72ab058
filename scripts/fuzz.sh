#!/usr/bin/env bash
# Runs every fuzz target for a bounded time, starting from its corpus under
# fuzz/corpus/<target>/ (crashing inputs kept there are replayed first).
# Usage: scripts/fuzz.sh build-folder seconds-per-target
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$1
seconds=${2:-30}
status=0
for f in "$build"/*_fuzz; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  corpus="$here/fuzz/corpus/$name"
  work=$(mktemp -d)
  seeds=()
  [ -d "$corpus" ] && seeds+=("$corpus")
  echo "fuzz: $name for ${seconds}s" >&2
  if ! "$f" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$work/" "$work" "${seeds[@]}" >"$work/log" 2>&1; then
    echo "fuzz: $name FAILED; crashing input kept in $work" >&2
    tail -40 "$work/log" >&2
    status=1
  fi
done
exit $status
