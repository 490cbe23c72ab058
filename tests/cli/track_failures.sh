#!/bin/bash
# quarrow-track on damaged track folders: each is refused with exit 1 and a
# line that names the file and what is wrong in it; bad arguments exit 2.
# Usage: track_failures.sh BUILD_FOLDER
set -u
build=$1
tool=$build/quarrow-track
fail=0
say() { echo "track_failures: $*"; }
bad() { say "FAIL: $*"; fail=1; }

[ -x "$tool" ] || { say "FAIL: $tool is missing"; exit 1; }
work=$(mktemp -d /tmp/quarrow-track-failures-XXXXXX)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/home
stock=$build/data/tracks/practice

# damage NAME: a copy of the practice ground, then the damage done to it.
damage() {
    rm -rf "${work:?}/$1"
    cp -r "$stock" "$work/$1"
}
damage empty_gates;   : > "$work/empty_gates/timing_gates"
damage garbage_gates; head -c 3000 /dev/urandom | tr -d '[]' > "$work/garbage_gates/timing_gates"
damage short_tilemap; truncate -s 100 "$work/short_tilemap/tilemap"
damage no_tilemap;    rm "$work/no_tilemap/tilemap"
damage bad_header;    printf 'six 2.0 0 10\n' > "$work/bad_header/terrain.hf"
damage short_samples; printf '%s:' "$(head -1 "$stock/terrain.hf" | cut -d: -f1)" > "$work/short_samples/terrain.hf"
# A size one step too large: the heightfield and its shading disagree.
damage wrong_size;    n=$(head -1 "$stock/terrain.hf" | awk '{ print $1 }')
sed -i "1s/^$n /$((n + 1)) /" "$work/wrong_size/terrain.hf"
damage small_shading; printf 'P6\n4 4\n255\n%048d' 0 > "$work/small_shading/shadingx2.ppm"
damage no_gates;      rm "$work/no_gates/timing_gates"

# Each row: expected exit | pattern of the output (messages on both streams) | arguments.
while IFS='|' read -r code pattern args; do
    [ -n "$code" ] || continue
    eval "set -- $args"
    "$tool" "$@" > "$work/out" 2>&1
    rc=$?
    [ "$rc" = "$code" ] || bad "$args: exit $rc, not $code ($(head -c 300 "$work/out"))"
    grep -q -- "$pattern" "$work/out" || bad "$args: no '$pattern' in: $(head -c 400 "$work/out")"
done <<ROWS
1|^$work/empty_gates/timing_gates: no start slot and no lap could be read|check $work/empty_gates
1|^No start slots or laps in timing_gates$|check $work/garbage_gates
1|^Short tilemap (100 of [0-9]* bytes)$|check $work/short_tilemap
1|^$work/short_tilemap/tilemap: 100 of [0-9]* bytes|check $work/short_tilemap
1|^Can't open '$work/no_tilemap/tilemap'$|check $work/no_tilemap
1|^Error reading heights: $work/bad_header/terrain.hf: the first line must hold|check $work/bad_header
1|^Error reading heights: $work/short_samples/terrain.hf: 0 bytes of samples where size|check $work/short_samples
1|^Error reading heights: $work/wrong_size/terrain.hf: [0-9]* bytes of samples where size $((n + 1)) needs|check $work/wrong_size
1|^Bad shading dimensions (4x4): $work/small_shading/shadingx2.ppm is 4x4, but terrain.hf gives size $n|check $work/small_shading
0|^gates: 0$|check $work/no_gates
1|lies off the ground|height $stock 99999 10
1|lies off the ground|height $stock -1 10
2|X and Z must be numbers|height $stock ten 10
0|^height [0-9.-]* normal [0-9.-]* [0-9.-]* [0-9.-]* surface [0-9]*$|height $stock 400 790
2|usage: quarrow-track check FOLDER|
2|usage: quarrow-track check FOLDER|check
ROWS

[ $fail -eq 0 ] && say "ok"
exit $fail
