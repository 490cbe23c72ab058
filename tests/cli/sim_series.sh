#!/bin/bash
# quarrow-sim series: a three-event series in the home folder raced from its
# first event to its last. After each event the standings file holds one
# line per event (four places, the player's last as it stays on the grid)
# and the printed series points follow the points table: a round of two
# motos ranked by their summed moto points (ties to the better place in the
# round's last moto), then a round of one. A practised event records
# nothing; a finished series races no more.
# Usage: sim_series.sh BUILD_FOLDER
set -u
build=$1
tool=$build/quarrow-sim
fail=0
say() { echo "sim_series: $*"; }
bad() { say "FAIL: $*"; fail=1; }

[ -x "$tool" ] || { say "FAIL: $tool is missing"; exit 1; }
work=$(mktemp -d /tmp/quarrow-sim-series-XXXXXX)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/home
home=$work/home/quarrow
mkdir -p "$home/series"
zeros() { for _ in $(seq "$1"); do printf ' 0'; done; }
moto="25 22 20 18$(zeros 36)"
round="50 40 30 20$(zeros 36)"
{
    printf '"Test Cup"\n3 Amateur\n20 21 22\n3\n'
    printf '"Round 1, Moto 1" rabbithill 0 1\n%s\n%s\n' "$moto" "0$(zeros 39)"
    printf '"Round 1, Moto 2" rabbithill 0 1\n%s\n%s\n' "$moto" "$round"
    printf '"Final" rabbithill 0 1\n%s\n%s\n' "$moto" "$round"
} > "$home/series/test.series"
standings=$home/series/test.series_standings

# The series points the standings file is worth, one line per rider
# ("number points"), from the tables above.
expected() {
    awk -v events="$1" 'BEGIN { split("25 22 20 18", mp, " "); split("50 40 30 20", rp, " "); split("20 21 22 999", no, " ") }
        NR <= events { for (k = 1; k <= 4; k++) { place[NR, k] = $k; run[k] += mp[$k] }
            if (NR == 2 || NR == 3) {  # the round closes: rank on the running totals
                for (r = 1; r <= 4; r++) { best = 0
                    for (k = 1; k <= 4; k++) if (run[k] > -1000000 && (best == 0 || run[k] > run[best] || (run[k] == run[best] && place[NR, k] < place[NR, best]))) best = k
                    total[best] += rp[r]; run[best] = -1000000 }
                for (k = 1; k <= 4; k++) run[k] = 0 } }
        END { for (k = 1; k <= 4; k++) print no[k], total[k] + 0 }' "$standings" | sort
}
printed() { printf '%s\n' "$1" | sed -n '/^Test Cup: /,/^standings: /p' | awk -F' [|] ' '$1 ~ /^ +[0-9]+$/ && NF >= 4 && $3 ~ /^ *[0-9]+$/ { gsub(/ /, "", $2); gsub(/ /, "", $3); print $2, $3 }' | sort; }

# Practice first: the event is ridden, nothing is recorded.
out=$("$tool" series test --practice --max-minutes 0.2 2> "$work/err")
rc=$?
[ $rc -eq 2 ] || bad "practice: exit $rc: $(cat "$work/err")"
printf '%s\n' "$out" | grep -q "^practice: nothing recorded$" || bad "practice output: $out"
[ ! -e "$standings" ] || bad "practice wrote the standings file"

for event in 1 2 3; do
    out=$("$tool" series "Test Cup" --max-minutes 4 2> "$work/err")
    rc=$?
    [ $rc -eq 0 ] || { bad "event $event: exit $rc: $(cat "$work/err")"; continue; }
    printf '%s\n' "$out" | head -1 | grep -q "^Test Cup, event $event of 3: " || bad "event $event header: $(printf '%s\n' "$out" | head -1)"
    [ "$(wc -l < "$standings")" -eq "$event" ] || bad "event $event: $(wc -l < "$standings") standings lines"
    line=$(sed -n "${event}p" "$standings")
    [ "$(echo $line | tr ' ' '\n' | sort | tr '\n' ' ')" = "1 2 3 4 " ] || bad "event $event: places '$line'"
    [ "$(echo $line | awk '{ print $4 }')" = "4" ] || bad "event $event: the player who stayed on the grid is not last: '$line'"
    want=$(expected "$event")
    got=$(printed "$out")
    [ "$got" = "$want" ] || bad "event $event: series points
printed: $(echo $got)
from the points table: $(echo $want)"
done
# Every event has its results: no race.
"$tool" series test > "$work/out" 2> "$work/err"
[ $? -eq 1 ] || bad "a finished series raced again"
grep -q "every event of 'Test Cup' has its results" "$work/err" || bad "finished message: $(cat "$work/err")"
"$tool" series nosuch > /dev/null 2> "$work/err"
[ $? -eq 1 ] && grep -q "no series 'nosuch'" "$work/err" && grep -q "series/test.series (Test Cup)" "$work/err" \
    || bad "unknown series: $(cat "$work/err")"

[ $fail -eq 0 ] && say "ok"
exit $fail
