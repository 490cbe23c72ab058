#!/bin/bash
# quarrow-sim drop: telemetry shape, the same ride script giving the same
# bytes, a setup file and erosion changing the ride, and bad scripts, setup
# files and options refused with a message and a non-zero exit.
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
head -1 "$work/a.csv" | grep -q '^tick,x,y,z,vx,vy,vz,steer,fork,swingarm,front_pen,rear_pen,rpm,gear,throttle,clutch,front_brake,rear_brake,rider_off,crashes,speed,front_slip,rear_slip$' \
    || fail "header: $(head -1 "$work/a.csv")"
rows=$(($(wc -l < "$work/a.csv") - 1))
[ "$rows" -eq 640 ] || fail "expected 640 rows for 5 s, got $rows"
# Every value is a finite number, and the ticks count up from 0.
awk -F, 'NR > 1 { if ($1 != NR - 2) exit 1; for (i = 2; i <= NF; i++) if ($i !~ /^-?[0-9.e+-]+$/) exit 1 }' \
    "$work/a.csv" || fail "telemetry has a bad row"
# Dropped 1 ft: by the end of the first second both tires touch.
awk -F, 'NR == 129 { exit !($11 > 0 && $12 > 0) }' "$work/a.csv" || fail "not on both wheels after 1 s"
# The drivetrain columns follow the script: first gear and the lever out
# at the start, the shift at tick 200 puts it in second, throttle and
# brakes as scripted, the engine turning; the rider stays on.
awk -F, 'function near(a, b) { return a - b < 1e-6 && b - a < 1e-6 }
         NR == 2 && !($14 == 1 && $15 == 0 && $16 == 1) { exit 1 }
         NR == 202 && !($14 == 2 && near($15, 0.8) && $13 > 1000) { exit 1 }
         NR == 602 && !($15 == 0 && near($17, 0.5) && near($18, 0.5)) { exit 1 }
         NR > 1 && ($19 != 0 || $20 != 0) { exit 1 }' "$work/a.csv" || fail "drivetrain columns"

"$sim" drop --track practice --bike "crf450(2013)" --height 1 --seconds 5 --controls "$work/ride.csv" \
    > "$work/b.csv" 2>/dev/null || fail "second run"
cmp -s "$work/a.csv" "$work/b.csv" || fail "the same ride script gave different telemetry"

# Dropped from 40 ft the rider is thrown off on landing: one crash, the rider
# off for a while, then put back on; the count stays.
"$sim" drop --track practice --bike "crf450(2013)" --height 40 --seconds 8 > "$work/fall.csv" 2>/dev/null \
    || fail "drop from 40 ft"
awk -F, 'NR > 1 && ($19 != p || $20 != q) { seen = seen " " $19 "/" $20; p = $19; q = $20 }
         END { exit seen != " 0/0 1/1 0/1" }' p=x q=x "$work/fall.csv" \
    || fail "rider off and crashes over a crash: $(awk -F, 'NR > 1 { print $19 "/" $20 }' "$work/fall.csv" | uniq | tr '\n' ' ')"

# A setup file as the game writes it: a stiffer fork spring travels less on
# the same landing; a setup file that is not there is refused.
printf 'fork_spring_rate_adjustment=100\r\nname=Test\r\n' > "$work/stiff.txt"
least() { awk -F, 'NR > 1 && $9 < m { m = $9 } END { print m }' "$1"; }
"$sim" drop --track practice --bike "crf450(2013)" --height 1 --seconds 2 --setup "$work/stiff.txt" \
    > "$work/stiff.csv" 2>/dev/null || fail "drop with a setup file"
head -257 "$work/a.csv" > "$work/soft.csv"
awk -v s="$(least "$work/stiff.csv")" -v d="$(least "$work/soft.csv")" 'BEGIN { exit !(s > d + 0.02) }' \
    || fail "a stiffer fork spring did not shorten the travel"
"$sim" drop --track practice --bike kx125 --setup "$work/none.txt" > "$work/out" 2> "$work/err" \
    && fail "missing setup file accepted"
grep -q "setup file" "$work/err" || fail "missing setup file message"
[ ! -s "$work/out" ] || fail "missing setup file: wrote telemetry"

# Erosion: riding a circle, the wheels meet the ground they cut; the same
# amount twice gives the same bytes, --erode 0 is the untouched ground.
printf 'tick,throttle,steer\n0,0,0\n64,0.5,0.3\n' > "$work/circle.csv"
circle() { "$sim" drop --track practice --bike "crf450(2013)" --seconds 10 --controls "$work/circle.csv" "$@"; }
circle > "$work/e0.csv" 2>/dev/null || fail "circle ride"
circle --erode 0 > "$work/e0b.csv" 2>/dev/null || fail "circle ride, --erode 0"
circle --erode 100 > "$work/e1.csv" 2>/dev/null || fail "circle ride, --erode 100"
circle --erode 100 > "$work/e2.csv" 2>/dev/null || fail "second circle ride, --erode 100"
cmp -s "$work/e0.csv" "$work/e0b.csv" || fail "--erode 0 changed the ride"
cmp -s "$work/e1.csv" "$work/e2.csv" || fail "the same erosion gave different telemetry"
cmp -s "$work/e0.csv" "$work/e1.csv" && fail "erosion did not change the ride"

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
"$sim" drop --track practice --bike kx125 --erode deep > /dev/null 2>&1 && fail "bad --erode accepted"
"$sim" drop --track no_such_track --bike kx125 > /dev/null 2>&1 && fail "unknown track accepted"
"$sim" fly > /dev/null 2>&1 && fail "unknown command accepted"
echo "sim_drop: ok"
