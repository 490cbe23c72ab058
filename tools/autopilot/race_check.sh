#!/bin/bash
# Robots race on every stock track: 20 robots, 3 laps. At least 19 finish,
# none is stuck for 20 s, the finishing order changes with the seed, and
# expert lines give faster laps than novice lines. Prints the figures.
# Usage: race_check.sh BUILD_FOLDER
set -u
build=${1:?usage: race_check.sh BUILD_FOLDER}
sim="$build/quarrow-sim"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/home" # learned lines would go here; nothing is learned without --learn
fail=0

race() { # track skill seed -> output file
    "$sim" race --track "$1" --robots 20 --laps 3 --skill "$2" --seed "$3" --max-minutes 16 --quiet >"$work/$1.$2.$3" 2>&1
}
# Finishing order: the rider numbers of the results rows.
order() { awk -F'|' '/^ *[0-9]+ \|/ && NF == 6 {gsub(/ /, "", $1); printf "%s ", $1}' "$1"; }
# Mean of the robots' mean lap times (s).
mean_lap() { awk -F'|' '/^ *[0-9]+ \| [a-z]+ / {s += $4; n++} END {if (n) printf "%.1f", s / n; else print 0}' "$1"; }

for track in rabbithill stadium practice; do
    race "$track" 1 1
    race "$track" 1 2
    for seed in 1 2; do
        out="$work/$track.1.$seed"
        line=$(grep '^robots:' "$out")
        echo "$track seed $seed: $line"
        finished=$(sed -n 's/.* \([0-9]*\) finished.*/\1/p' <<<"$line")
        stuck=$(sed -n 's/.* \([0-9]*\) stuck.*/\1/p' <<<"$line")
        if [ "${finished:-0}" -lt 19 ]; then echo "FAIL: $track seed $seed: only ${finished:-0} of 20 robots finished"; fail=1; fi
        if [ "${stuck:-1}" -ne 0 ]; then echo "FAIL: $track seed $seed: $stuck robots stuck for 20 s"; fail=1; fi
    done
    if [ "$(order "$work/$track.1.1")" = "$(order "$work/$track.1.2")" ]; then
        echo "FAIL: $track: the same finishing order with seeds 1 and 2"
        fail=1
    fi
done

race rabbithill 0 1
race rabbithill 2 1
novice=$(mean_lap "$work/rabbithill.0.1")
expert=$(mean_lap "$work/rabbithill.2.1")
echo "rabbithill mean lap: novice lines $novice s, expert lines $expert s"
if ! awk -v n="$novice" -v e="$expert" 'BEGIN {exit !(e > 0 && n > e)}'; then
    echo "FAIL: expert lines are not faster than novice lines"
    fail=1
fi
exit $fail
