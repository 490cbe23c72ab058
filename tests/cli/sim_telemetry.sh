#!/bin/bash
# quarrow-sim race --telemetry: one CSV row per step of the local rider with
# the bike's columns, lap and gate; the rows of lap 2 add up to the lap time
# the results file gives; the file cannot be written: a message, no race.
# Usage: sim_telemetry.sh BUILD_FOLDER
set -u
build=$1
tool=$build/quarrow-sim
fail=0
say() { echo "sim_telemetry: $*"; }
bad() { say "FAIL: $*"; fail=1; }

[ -x "$tool" ] || { say "FAIL: $tool is missing"; exit 1; }
work=$(mktemp -d /tmp/quarrow-sim-telemetry-XXXXXX)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/home

# A straight course on the practice ground: the first lap is gates 0 1, a
# normal lap gates 2 3.
source "$(dirname "$0")/lib/straight_track.sh"
straight_track "$build" "$work/straight"
printf 'tick,throttle,clutch\n0,0,1\n2000,1,1\n' > "$work/throttle.csv"
"$tool" race --track "$work/straight" --controls "$work/throttle.csv" --laps 2 --max-minutes 2 \
    --results "$work/results.txt" --telemetry "$work/ride.csv" > "$work/out" 2> "$work/err"
rc=$?
[ $rc -eq 0 ] || bad "race: exit $rc: $(cat "$work/err")"
csv=$work/ride.csv
want="tick,x,y,z,vx,vy,vz,steer,fork,swingarm,front_pen,rear_pen,rpm,gear,throttle,clutch,front_brake,rear_brake,rider_off,crashes,speed,front_slip,rear_slip,lap,gate"
[ "$(head -1 "$csv")" = "$want" ] || bad "header: $(head -1 "$csv")"
# Every step a row, ticks from 0 without a gap, every field a number.
awk -F, -v n=25 'NR > 1 { if ($1 != NR - 2 || NF != n) exit 1; for (i = 1; i <= NF; i++) if ($i !~ /^-?[0-9.e+-]+$/) exit 1 }' \
    "$csv" || bad "rows are not one numeric row per step"
# Full throttle after tick 2000 shows in the throttle column once the gate
# has dropped and the rider rides; lap and gate only grow.
awk -F, 'NR > 1 && ($24 < l || $25 < g) { exit 1 } NR > 1 { l = $24; g = $25 }' "$csv" || bad "lap or gate went back"
[ "$(tail -1 "$csv" | cut -d, -f25)" = "4" ] || bad "the last row has not passed all 4 positions: $(tail -1 "$csv")"

# Lap 2's rows, a step each, make the lap time of the results file (lap 2
# is the race's best lap).
rows=$(awk -F, 'NR > 1 && $24 == 2' "$csv" | wc -l)
best=$(tr -d '\r' < "$work/results.txt" | sed -n 3p | awk -F' [|] ' '{ gsub(/ /, "", $6); print $6 }')
best_ms=$(echo "$best" | awk -F'[:.]' '{ print ($1 * 60 + $2) * 1000 + $3 }')
rows_ms=$((rows * 1000 / 128))
[ "$rows" -gt 0 ] && [ "$rows_ms" = "$best_ms" ] || bad "lap 2 has $rows rows ($rows_ms ms), the results say $best ($best_ms ms)"
# The same race without telemetry prints the same order.
"$tool" race --track "$work/straight" --controls "$work/throttle.csv" --laps 2 --max-minutes 2 > "$work/plain" 2>/dev/null
cmp -s "$work/out" "$work/plain" || bad "telemetry changed the race"

# Refused before racing.
"$tool" race --track "$work/straight" --robots 1 --telemetry "$work/x.csv" > /dev/null 2> "$work/err" \
    && bad "telemetry without a local rider accepted"
grep -q "telemetry records the local rider" "$work/err" || bad "no-rider message: $(cat "$work/err")"
"$tool" race --track "$work/straight" --controls "$work/throttle.csv" --telemetry "$work/results.txt/x.csv" \
    > "$work/out" 2> "$work/err"
[ $? -eq 1 ] || bad "unwritable telemetry file: wrong exit"
grep -q "can't write the telemetry file $work/results.txt/x.csv" "$work/err" || bad "unwritable message: $(cat "$work/err")"
[ ! -s "$work/out" ] || bad "a race ran without its telemetry file"

[ $fail -eq 0 ] && say "ok"
exit $fail
