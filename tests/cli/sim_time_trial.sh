#!/bin/bash
# quarrow-sim race --time-trial: laps ridden round a ring of gates on the
# practice ground. The first timed lap becomes the ghost; a slower lap keeps
# it, and the ghost rides that lap again in the same time; a later run whose
# lap beats the ghost replaces the file; the ghost file plays as a demo.
# Usage: sim_time_trial.sh BUILD_FOLDER
set -u
build=$1
tool=$build/quarrow-sim
fail=0
say() { echo "sim_time_trial: $*"; }
bad() { say "FAIL: $*"; fail=1; }

[ -x "$tool" ] || { say "FAIL: $tool is missing"; exit 1; }
work=$(mktemp -d /tmp/quarrow-sim-trial-XXXXXX)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/home

# The rider sets off from gate 0 and rides a steady left-hand circle: the
# line (gate 1) on its east side, gate 2 on its west side.
cp -r "$build/data/tracks/practice" "$work/ring"
rm -f "$work/ring/"*.kzdemo
cat > "$work/ring/timing_gates" <<'GATES'
startinggate:
[345.462952 4.803748 788.885315] -1.609991
checkpoints:
50 [363 0 666] [1 0 0]
50 [428 0 655] [0 0 1]
50 [242 0 647] [0 0 -1]
firstlap: 0 1
normallap: 2 1
GATES
printf 'tick,throttle,clutch,steer\n0,0.23,1,0\n200,0.23,1,0.8\n' > "$work/steady.csv"
printf 'tick,throttle,clutch,steer\n0,0.22,1,0\n200,0.22,1,0.8\n' > "$work/tighter.csv"
ghost=$work/ring/fastlap.kzdemo
trial() { "$tool" race --time-trial --track "$work/ring" --laps 2 --max-minutes 1 "$@"; }
ms() { echo "$1" | awk -F'[:.]' '{ print ($1 * 60 + $2) * 1000 + $3 }'; }
column() { printf '%s\n' "$1" | awk -F' [|] ' -v lap="$2" -v c="$3" '$1 + 0 == lap { gsub(/ /, "", $c); print $c }'; }
near() { local d=$(( $(ms "$1") - $(ms "$2") )); [ ${d#-} -le 8 ]; } # within one step

# First run: lap 1 is the first timed lap and becomes the ghost; lap 2 is
# slower, the ghost stays and rides round in lap 1's time.
out=$(trial --controls "$work/steady.csv" 2> "$work/err")
rc=$?
[ $rc -eq 0 ] || bad "first run: exit $rc: $(cat "$work/err")"
[ "$(column "$out" 1 4)" = "new" ] || bad "first timed lap did not become the ghost: $out"
[ "$(column "$out" 2 4)" = "kept" ] || bad "a slower lap replaced the ghost: $out"
lap1=$(column "$out" 1 2)
near "$(column "$out" 2 3)" "$lap1" || bad "the ghost rode round in $(column "$out" 2 3), its lap took $lap1"
printf '%s\n' "$out" | grep -q "^best lap: *$lap1$" || bad "best lap line: $out"
printf '%s\n' "$out" | grep -q "^ghost: $ghost$" || bad "ghost line: $out"
[ -s "$ghost" ] || bad "no ghost file at $ghost"
cp "$ghost" "$work/first.kzdemo"

# The same run again rides the same bits against the ghost of the first.
again=$(trial --controls "$work/steady.csv" 2>/dev/null)
[ "$(column "$again" 1 2)" = "$lap1" ] || bad "the same controls rode lap 1 in $(column "$again" 1 2), not $lap1"

# A tighter line beats the ghost at once: the file is replaced, and the
# new ghost rides round in the new best time.
out=$(trial --controls "$work/tighter.csv" 2> "$work/err")
[ $? -eq 0 ] || bad "second run: $(cat "$work/err")"
fast=$(column "$out" 1 2)
[ "$(ms "$fast")" -lt "$(ms "$lap1")" ] || bad "the tighter line was not faster: $fast against $lap1"
[ "$(column "$out" 1 4)" = "new" ] || bad "a lap faster than the ghost did not replace it: $out"
cmp -s "$ghost" "$work/first.kzdemo" && bad "the ghost file was not replaced"
near "$(column "$out" 2 3)" "$fast" || bad "the new ghost rode round in $(column "$out" 2 3), its lap took $fast"

# The ghost file is a demo of one rider on the ring.
"$tool" replay "$ghost" > "$work/replay" 2> "$work/err" || bad "replaying the ghost: $(cat "$work/err")"
grep -q "1 riders" "$work/replay" || bad "ghost demo: $(head -3 "$work/replay")"
grep -q "^track: $work/ring$" "$work/replay" || bad "ghost demo track: $(head -3 "$work/replay")"

# Refused: a time trial is ridden alone, from a controls file.
"$tool" race --time-trial --track "$work/ring" --robots 2 > /dev/null 2> "$work/err" && bad "robots accepted"
grep -q "ridden alone" "$work/err" || bad "refusal message: $(cat "$work/err")"

[ $fail -eq 0 ] && say "ok"
exit $fail
