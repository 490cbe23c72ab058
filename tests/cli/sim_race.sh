#!/bin/bash
# quarrow-sim race: a two-lap race on the stock practice ground with a
# straight course of gates, ridden from a controls file; the same run twice
# prints the same order; the results file holds the printed rows; a race
# that cannot finish stops at the time cap with exit 2; bad input fails with
# a message and no crash.
# Usage: sim_race.sh BUILD_FOLDER
set -u
build=$1
tool=$build/quarrow-sim
fail=0
say() { echo "sim_race: $*"; }
bad() { say "FAIL: $*"; fail=1; }

[ -x "$tool" ] || { say "FAIL: $tool is missing"; exit 1; }
work=$(mktemp -d /tmp/quarrow-sim-race-XXXXXX)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/home

# The practice ground with one start slot and four gates along the slot's
# heading: the first lap is gates 0 1, a normal lap gates 2 3.
source "$(dirname "$0")/lib/straight_track.sh"
straight_track "$build" "$work/straight"
# Full throttle once the gate has dropped (it drops 13 to 15 s in).
printf 'tick,throttle,clutch\n0,0,1\n2000,1,1\n' > "$work/throttle.csv"

run() { "$tool" race --track "$work/straight" --controls "$work/throttle.csv" --laps 2 --max-minutes 2 --quiet "$@"; }
out=$(run --results "$work/results.txt" 2> "$work/err")
rc=$?
[ $rc -eq 0 ] || bad "two-lap race: exit $rc: $(cat "$work/err")"
[ ! -s "$work/err" ] || bad "two-lap race: unexpected messages: $(cat "$work/err")"
header=$(printf '%s\n' "$out" | sed -n 1p)
[ "$header" = " No. |         Bike | Laps | Total Time | BLap |  Best Time" ] || bad "header: $header"
row=$(printf '%s\n' "$out" | sed -n 2p)
printf '%s\n' "$row" | grep -Eq '^ 999 \| crf450\(2013\) \|    2 \|   0:[0-9]{2}\.[0-9]{3} \|    2 \|   0:[0-9]{2}\.[0-9]{3}$' \
    || bad "standings row: $row"

# The lap times add up to the total time (each truncated to the millisecond).
ms() { echo "$1" | awk -F'[:.]' '{ print ($1 * 60 + $2) * 1000 + $3 }'; }
total=$(ms "$(echo "$row" | awk -F' [|] ' '{ print $4 }' | tr -d ' ')")
lap1=$(ms "$(printf '%s\n' "$out" | awk -F' [|] ' '$1 == " 999" && $2 == "   1" { print $3 }' | tr -d ' ')")
lap2=$(ms "$(printf '%s\n' "$out" | awk -F' [|] ' '$1 == " 999" && $2 == "   2" { print $3 }' | tr -d ' ')")
best=$(ms "$(echo "$row" | awk -F' [|] ' '{ print $6 }' | tr -d ' ')")
diff=$((total - lap1 - lap2))
[ $diff -ge 0 ] && [ $diff -le 1 ] || bad "laps $lap1 + $lap2 ms do not make the total $total ms"
[ "$best" = "$lap2" ] || bad "best lap $best ms is not lap 2 ($lap2 ms)"

# Identical on every run.
again=$(run 2>/dev/null)
[ "$again" = "$out" ] || bad "a second run printed a different order"
other=$(run --seed 9 2>/dev/null)
[ "$other" != "$out" ] || bad "another seed drops the gate at the same tick"

# The results file: CR LF lines, the race line, then the printed rows.
if [ -f "$work/results.txt" ]; then
    tr -d '\r' < "$work/results.txt" > "$work/results.lf"
    [ "$(grep -c $'\r$' "$work/results.txt")" = "$(wc -l < "$work/results.lf")" ] || bad "results lines do not end in CR LF"
    grep -Eq '^Time=0\.00\|Laps=2\|Track=straight\|Date=[0-9]+$' "$work/results.lf" || bad "results race line: $(head -1 "$work/results.lf")"
    [ "$(sed -n 2,3p "$work/results.lf")" = "$(printf '%s\n%s' "$header" "$row")" ] || bad "results rows differ from the printed ones"
    [ "$(sed -n 5p "$work/results.lf")" = "4" ] || bad "results: passed positions line: $(sed -n 5p "$work/results.lf")"
else
    bad "no results file written"
fi

# Throttle open before the gate drops: held until 15 s after the drop, so
# the first lap takes longer than that.
printf 'tick,throttle,clutch\n0,1,1\n' > "$work/early.csv"
early=$("$tool" race --track "$work/straight" --controls "$work/early.csv" --laps 2 --max-minutes 2 2>/dev/null)
early1=$(ms "$(printf '%s\n' "$early" | awk -F' [|] ' '$1 == " 999" && $2 == "   1" { print $3 }' | tr -d ' ')")
[ "${early1:-0}" -ge 15000 ] || bad "an early start was not held: lap 1 took ${early1:-?} ms"

# A stock track the straight ride cannot lap: stopped at the cap.
capped=$("$tool" race --track rabbithill --controls "$work/throttle.csv" --laps 1 --max-minutes 0.5 \
    --results "$work/capped.txt" 2> "$work/err")
rc=$?
[ $rc -eq 2 ] || bad "time cap: exit $rc"
grep -q "time cap of 0.5 simulated minutes reached before every rider finished" "$work/err" || bad "time cap message: $(cat "$work/err")"
printf '%s\n' "$capped" | grep -Eq '^ 999 \| crf450\(2013\) \|    0 \|' || bad "time cap: running order: $capped"
[ ! -e "$work/capped.txt" ] || bad "an unfinished race wrote a results file"

# Robots on a track without riding lines: a warning before the race, and the
# report names them instead of passing their wait off as a quiet race.
lineless=$("$tool" race --track "$work/straight" --robots 2 --laps 1 --max-minutes 0.5 --quiet 2> "$work/err")
grep -q "warning: track '.*straight' has no riding lines (lines_amateur): robots wait at the start" "$work/err" \
    || bad "no warning about missing riding lines: $(cat "$work/err")"
printf '%s\n' "$lineless" | grep -Eq '^review: .*, 2 without riding lines, ' || bad "lineless robots not counted: $lineless"
printf '%s\n' "$lineless" | grep -Eq '^robots without riding lines: [0-9]+ [0-9]+$' || bad "lineless robots not listed: $lineless"
printf '%s\n' "$lineless" | grep -Eq '^robots: .*longest stall ([5-9]|[1-9][0-9])\.[0-9] s$' || bad "a wait without lines is no stall: $lineless"
"$tool" race --track practice --robots 1 --laps 1 --max-minutes 0.1 --quiet > /dev/null 2> "$work/err"
! grep -q "riding lines" "$work/err" || bad "warning on a track with lines: $(cat "$work/err")"

# Bad input: a message, no crash.
expect_error() { # expected-exit message-pattern args...
    local want=$1 pattern=$2
    shift 2
    "$tool" race "$@" > /dev/null 2> "$work/err"
    local got=$?
    [ $got -eq "$want" ] || bad "$*: exit $got, wanted $want"
    grep -q "$pattern" "$work/err" || bad "$*: message: $(cat "$work/err")"
}
printf 'tick,throttle\n0,full\n' > "$work/junk.csv"
expect_error 2 "controls file .*junk.csv: line 2: 'full' is not a number" --track "$work/straight" --controls "$work/junk.csv"
expect_error 1 "can't load track 'nowhere'" --track nowhere --controls "$work/throttle.csv"
expect_error 2 "race needs a rider" --track "$work/straight"
expect_error 2 "unknown option '--lap'" --track "$work/straight" --controls "$work/throttle.csv" --lap 2
expect_error 2 "no bike 'nosuch'; the bikes are: " --track "$work/straight" --controls "$work/throttle.csv" --bike nosuch

[ $fail -eq 0 ] && say "ok"
exit $fail
