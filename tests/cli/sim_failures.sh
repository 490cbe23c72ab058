#!/bin/bash
# quarrow-sim under bad input and bad conditions: every failure is said in
# the program's words with a non-zero exit code, and damaged demos play up to
# the damage and say where it starts.
# Usage: sim_failures.sh BUILD_FOLDER
set -u
build=$1
sim=$build/quarrow-sim
fail=0
say() { echo "sim_failures: $*"; }
bad() { say "FAIL: $*"; fail=1; }

[ -x "$sim" ] || { say "FAIL: $sim is missing"; exit 1; }
work=$(mktemp -d /tmp/quarrow-sim-failures-XXXXXX)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/home

# A straight course of gates on the practice ground, ridden from a file: a
# one-lap race takes a few seconds.
source "$(dirname "$0")/lib/straight_track.sh"
straight_track "$build" "$work/straight" 2
printf 'tick,throttle,clutch\n0,0,1\n2000,1,1\n' > "$work/throttle.csv"
touch "$work/a-file" "$work/empty.kzdemo"
race=(race --track "$work/straight" --controls "$work/throttle.csv" --laps 1 --max-minutes 1 --quiet)

# Each row: expected exit code | pattern the error stream must hold | arguments.
# Rows are run as they stand; "$work" and the race above are filled in.
while IFS='|' read -r code pattern args; do
    [ -n "$code" ] || continue
    eval "set -- $args"
    "$sim" "$@" > "$work/out" 2> "$work/err"
    rc=$?
    [ "$rc" = "$code" ] || bad "$args: exit $rc, not $code ($(head -c 300 "$work/err"))"
    grep -q -- "$pattern" "$work/err" || bad "$args: no '$pattern' in: $(head -c 300 "$work/err")"
done <<ROWS
2|quarrow-sim race --track NAME .*--robots N.*--skill .*--learn.*--erode N.*--record FILE|
2|quarrow-sim join HOST.*--bike ID.*--number N.*--name NAME.*--max-minutes M.*--chat N|
2|quarrow-sim: unknown option '--lap'|race --track x --robots 1 --lap
2|quarrow-sim: --laps needs a value|race --track x --robots 1 --laps
2|quarrow-sim: unknown command 'fly'|fly
2|--bike: no bike 'nosuch'; the bikes are: .*crf450(2013)|drop --track practice --bike nosuch
2|--bike: no bike 'nosuch'|join 127.0.0.1:9 --robot --bike nosuch
2|--x 99999 --z 10 lies off the track|drop --track practice --bike kx125 --x 99999 --z 10
2|--record $work/a-file/race.kzdemo: the folder $work/a-file is not a folder|${race[*]} --record $work/a-file/race.kzdemo
2|--results $work/none/r.txt: the folder $work/none does not exist|${race[*]} --results $work/none/r.txt
1|Can't record demo /proc/race.kzdemo|${race[*]} --record /proc/race.kzdemo
1|can't write the results file /proc/results.txt|${race[*]} --results /proc/results.txt
1|can't load track 'nowhere'|race --track nowhere --robots 1
1|the roster holds 80 robots: 80 of the 100 asked for race|race --track nowhere --robots 100
1|Can't play demo $work/empty.kzdemo: not a demo file|replay $work/empty.kzdemo
1|quarrow-sim: can't open demo $work/none.kzdemo: No such file|replay $work/none.kzdemo
ROWS

"$sim" --help > "$work/out" 2>&1 || bad "--help: exit $?"
grep -q "quarrow-sim replay FILE" "$work/out" || bad "--help: no replay line"

# --- damaged demos -----------------------------------------------------------
# A one-lap race of two robots recorded whole, then damaged in the ways a
# disk, a copy or a killed recording damages it.
"$sim" race --track "$work/straight" --robots 2 --laps 1 --max-minutes 1 --quiet --record "$work/whole.kzdemo" \
    > /dev/null 2> "$work/err"
[ -s "$work/whole.kzdemo" ] || bad "no demo recorded: $(cat "$work/err")"
[ ! -e "$work/whole.kzdemo.part" ] || bad "the recording's temporary file was left behind"
"$sim" replay "$work/whole.kzdemo" --quiet > "$work/whole.out" 2> "$work/err" || bad "whole demo: exit $?: $(cat "$work/err")"
[ ! -s "$work/err" ] || bad "whole demo: messages: $(cat "$work/err")"

# The blocks after the header: offsets of each block head, from the chain of
# XOR-ed lengths.
python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]
data = open(f"{work}/whole.kzdemo", "rb").read()
lines = data.split(b"\n")
riders = int(lines[0].split()[1])
at = len(lines[0]) + 1 + len(lines[1]) + 1
for _ in range(riders):   # four lines and the blank one per rider
    for _ in range(4):
        at = data.index(b"\n", at) + 1
heads, prev = [], 0
while at + 9 <= len(data):
    length = struct.unpack_from("<I", data, at)[0] ^ prev
    heads.append(at)
    prev = length
    at += 9 + length
mid = heads[len(heads) // 2]
flipped = bytearray(data)
flipped[mid + 2] ^= 0x40                     # a bit of a block's length
open(f"{work}/flipped.kzdemo", "wb").write(flipped)
open(f"{work}/cut.kzdemo", "wb").write(data[: mid + 20])   # killed part way through a block
first = data.index(b"\n")
header = data[:first].split()
header[1] = str(riders - 1).encode()         # one rider fewer than the records name
open(f"{work}/riders.kzdemo", "wb").write(b" ".join(header) + data[first:])
PY
for demo in flipped cut riders; do
    "$sim" replay "$work/$demo.kzdemo" --quiet > "$work/$demo.out" 2> "$work/err"
    rc=$?
    [ $rc -eq 1 ] || bad "$demo demo: exit $rc, not 1"
    grep -Eq "demo .*$demo.kzdemo is damaged at tick [0-9]+; played up to it|Can't play demo .*$demo.kzdemo: " \
        "$work/err" || bad "$demo demo: message: $(cat "$work/err")"
done
# The cut demo played the race as far as its data went: the standings are
# printed, and its damage lies past the start.
grep -q "^final state digest: " "$work/cut.out" || bad "cut demo: no standings printed"
"$sim" replay "$work/cut.kzdemo" --quiet > /dev/null 2> "$work/err"
tick=$(sed -n 's/.*is damaged at tick \([0-9]*\);.*/\1/p' "$work/err")
[ "${tick:-0}" -gt 0 ] || bad "cut demo: damage not located past the start: $(cat "$work/err")"

# --- progress ------------------------------------------------------------------
# A race longer than the progress interval says how far it got on the error
# stream, and --quiet leaves that out.
start=$(date +%s)
"$sim" race --track "$work/straight" --robots 4 --laps 2 --max-minutes 2 > /dev/null 2> "$work/err"
took=$(( $(date +%s) - start ))
if [ $took -ge 7 ]; then
    grep -Eq '^race: laps [0-9]+/[0-9?]+, [0-9.]+ s simulated, x[0-9.]+ real time$' "$work/err" ||
        bad "a race of $took s printed no progress line: $(cat "$work/err")"
else
    say "note: the race took $took s, too short for a progress line"
fi
"$sim" race --track "$work/straight" --robots 4 --laps 2 --max-minutes 2 --quiet > /dev/null 2> "$work/err"
! grep -q '^race: laps' "$work/err" || bad "--quiet still printed progress"

[ $fail -eq 0 ] && say "ok"
exit $fail
