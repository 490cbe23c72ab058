#!/bin/bash
# quarrow-sim drop: telemetry shape, the same ride script giving the same
# bytes, and bad scripts refused with a message and a non-zero exit.
set -u
build="$1"
sim="$build/quarrow-sim"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# A ride: throttle on in first gear, a shift up, some steering, then brakes.
cat > "$work/ride.csv" <<'CSV'
tick,throttle,clutch,steer,shift,front_brake,rear_brake
0,0,1,0,0,0,0
64,0.6,1,0,0,0,0
200,0.8,1,0.1,1,0,0
210,0.8,1,0.1,0,0,0
400,0,1,-0.1,0,0.5,0.5
CSV

"$sim" drop --track practice --bike "crf450(2013)" --height 1 --seconds 5 --controls "$work/ride.csv" \
    > "$work/a.csv" 2> "$work/a.err" || fail "drop exited $?: $(cat "$work/a.err")"
head -1 "$work/a.csv" | grep -q '^tick,x,y,z,vx,vy,vz,steer,fork,swingarm,front_pen,rear_pen' \
    || fail "header: $(head -1 "$work/a.csv")"
rows=$(($(wc -l < "$work/a.csv") - 1))
[ "$rows" -eq 640 ] || fail "expected 640 rows for 5 s, got $rows"
# Every value is a finite number, and the ticks count up from 0.
awk -F, 'NR > 1 { if ($1 != NR - 2) exit 1; for (i = 2; i <= NF; i++) if ($i !~ /^-?[0-9.e+-]+$/) exit 1 }' \
    "$work/a.csv" || fail "telemetry has a bad row"
# Dropped 1 ft: by the end of the first second both tires touch.
awk -F, 'NR == 129 { exit !($11 > 0 && $12 > 0) }' "$work/a.csv" || fail "not on both wheels after 1 s"

"$sim" drop --track practice --bike "crf450(2013)" --height 1 --seconds 5 --controls "$work/ride.csv" \
    > "$work/b.csv" 2>/dev/null || fail "second run"
cmp -s "$work/a.csv" "$work/b.csv" || fail "the same ride script gave different telemetry"

# Bad ride scripts: refused before anything runs.
bad() {
    printf '%b' "$2" > "$work/bad.csv"
    "$sim" drop --track practice --bike "crf450(2013)" --seconds 1 --controls "$work/bad.csv" \
        > "$work/out" 2> "$work/err"
    rc=$?
    [ "$rc" -ne 0 ] && [ "$rc" -lt 128 ] || fail "$1: exit $rc"
    grep -q "controls file" "$work/err" || fail "$1: message was '$(cat "$work/err")'"
    [ ! -s "$work/out" ] || fail "$1: wrote telemetry"
}
bad "empty file" ""
bad "unknown column" "tick,throttle,nitro\n0,1,1\n"
bad "no tick column" "throttle\n1\n"
bad "column twice" "tick,steer,steer\n0,0,0\n"
bad "short row" "tick,throttle\n0\n"
bad "not a number" "tick,throttle\n0,lots\n"
bad "tick going back" "tick,throttle\n10,1\n5,0\n"
bad "negative tick" "tick,throttle\n-1,1\n"
bad "fractional tick" "tick,throttle\n1.5,1\n"
"$sim" drop --track practice --bike "crf450(2013)" --controls "$work/missing.csv" > /dev/null 2> "$work/err" \
    && fail "missing file accepted"
grep -q "controls file" "$work/err" || fail "missing file message"

# Bad options.
"$sim" drop --track practice > /dev/null 2>&1 && fail "drop without --bike accepted"
"$sim" drop --track practice --bike kx125 --seconds abc > /dev/null 2>&1 && fail "bad --seconds accepted"
"$sim" drop --track no_such_track --bike kx125 > /dev/null 2>&1 && fail "unknown track accepted"
"$sim" fly > /dev/null 2>&1 && fail "unknown command accepted"
echo "sim_drop: ok"
