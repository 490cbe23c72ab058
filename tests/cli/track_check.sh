#!/bin/bash
# quarrow-track check and height: every stock track loads with no message
# but "Loading track...", a name finds the same track as its path, and broken
# folders fail with the game's messages and the log-only reason.
# Usage: track_check.sh BUILD_FOLDER
set -u
build=$1
tool=$build/quarrow-track
fail=0
say() { echo "track_check: $*"; }
bad() { say "FAIL: $*"; fail=1; }

[ -x "$tool" ] || { say "FAIL: $tool is missing"; exit 1; }
tracks=$build/data/tracks
[ -f "$tracks/rabbithill/terrain.hf" ] || bad "the default track rabbithill is missing from $tracks"

count=0
for dir in "$tracks"/*/; do
    [ -f "$dir/terrain.hf" ] || continue
    name=$(basename "$dir")
    count=$((count + 1))
    out=$("$tool" check "$dir" 2>&1)
    rc=$?
    [ $rc -eq 0 ] || bad "$name: exit $rc"
    # Everything before the summary is a message line of the game.
    messages=$(printf '%s\n' "$out" | sed '/^samples: /,$d')
    [ "$messages" = "Loading track..." ] || bad "$name: messages: $messages"
    for key in samples cell "min height" "max height" surfaces gates "first lap positions" "lap positions"; do
        printf '%s\n' "$out" | grep -q "^$key: " || bad "$name: no '$key' line"
    done
    for key in "heights digest" "track digest"; do
        printf '%s\n' "$out" | grep -Eq "^$key: [0-9a-f]{40}$" || bad "$name: bad '$key' line"
    done
    gates=$(printf '%s\n' "$out" | sed -n 's/^gates: //p')
    [ "${gates:-0}" -gt 0 ] || bad "$name: no timing gates"
    # By name through the data folders: the same track.
    by_name=$("$tool" check "$name" 2>&1)
    [ "$by_name" = "$out" ] || bad "$name: check by name differs from check by path"
    # One height query in the middle of the track.
    cell=$(printf '%s\n' "$out" | sed -n 's/^cell: //p')
    samples=$(printf '%s\n' "$out" | sed -n 's/^samples: //p')
    mid=$(awk -v c="$cell" -v s="$samples" 'BEGIN { printf "%.3f", c * (s - 1) / 2 }')
    line=$("$tool" height "$dir" "$mid" "$mid" 2>/dev/null)
    printf '%s\n' "$line" |
        grep -Eq '^height -?[0-9]+\.[0-9]{6} normal -?[0-9]+\.[0-9]{6} [0-9]+\.[0-9]{6} -?[0-9]+\.[0-9]{6} surface [0-9]+$' ||
        bad "$name: height line '$line'"
done
[ $count -gt 0 ] || bad "no stock tracks in $tracks"

# Broken folders.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/short" "$tmp/shadows"
printf '6 2.0' > "$tmp/short/terrain.hf"
out=$("$tool" check "$tmp/short" 2>&1)
rc=$?
expected="Loading track...
Bad height field parameters
Error reading heights
Error reading heights: $tmp/short/terrain.hf: the first line must hold the size (0..11), the cell size (above 0) and the lowest and highest height"
[ $rc -eq 1 ] || bad "short header: exit $rc"
[ "$out" = "$expected" ] || bad "short header: output: $out"

# A shadow image of the wrong size fails with a reason the game only logs.
printf '6 2.0 0 10\n' > "$tmp/shadows/terrain.hf"
{ printf 'P6\n129 129\n255\n'; head -c $((129 * 129 * 3)) /dev/zero; } > "$tmp/shadows/shadingx2.ppm"
printf 'P5\n4 4\n255\n0123456789abcdef' > "$tmp/shadows/shadows.pgm"
out=$("$tool" check "$tmp/shadows" 2>&1)
rc=$?
expected="Loading track...
Bad shadow dimensions (4x4): $tmp/shadows/shadows.pgm must be 129x129"
[ $rc -eq 1 ] || bad "shadow size: exit $rc"
[ "$out" = "$expected" ] || bad "shadow size: output: $out"

out=$("$tool" check "$tmp/none" 2>&1)
[ $? -eq 1 ] || bad "missing folder: exit code"
[ "$out" = "Loading track...
Can't open '$tmp/none/terrain.hf'" ] || bad "missing folder: output: $out"

"$tool" height "$tmp/short" 1 1 > /dev/null 2>&1 && bad "height on a broken folder succeeded"
"$tool" bogus > /dev/null 2>&1 && bad "an unknown command succeeded"

[ $fail -eq 0 ] && say "ok ($count stock tracks)"
exit $fail
