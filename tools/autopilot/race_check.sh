#!/bin/bash
# Robots race on the stock tracks: 20 robots, 3 laps, novice and expert
# lines, two seeds. Prints per track, skill and seed the median lap (laps 2
# on), the robots that missed a gate, paid a cutting penalty, were lapped,
# stood still for 5 s or more, fell off (4 s or more off the bike each time)
# or had no riding lines, and the overtakes
# counted from the gate passings; then a FAIL line for each goal missed:
#   every robot finishes the distance, none lapped, no gate missed, no cut;
#   at most one robot in ten stands still for 5 s or more;
#   positions change during the race, and the order differs between seeds;
#   expert median lap within the track's target; novice laps at least 15%
#   slower than expert laps;
#   every robot has riding lines.
# Usage: race_check.sh BUILD_FOLDER
# Variables: TRACKS (default "rabbithill stadium practice"), SKILLS ("0 2"),
# SEEDS ("1 2"), ROBOTS (20), LAPS (3), JOBS (races at once, 2).
set -u
build=${1:?usage: race_check.sh BUILD_FOLDER}
sim="$build/quarrow-sim"
[ -x "$sim" ] || { echo "race_check: $sim is missing"; exit 1; }
tracks=${TRACKS:-rabbithill stadium practice}
skills=${SKILLS:-0 2}
seeds=${SEEDS:-1 2}
robots=${ROBOTS:-20}
laps=${LAPS:-3}
jobs=${JOBS:-2}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/home" # learned lines would go here; nothing is learned without --learn
fail=0
flag() { echo "FAIL: $*"; fail=1; }

# Expert median lap targets, s.
target() { case $1 in rabbithill) echo 140 ;; stadium) echo 65 ;; practice) echo 36 ;; *) echo 0 ;; esac; }
skill_name() { case $1 in 0) echo novice ;; 1) echo amateur ;; 2) echo expert ;; esac; }

# Every race, at most $jobs at a time.
running=0
for track in $tracks; do
    for skill in $skills; do
        for seed in $seeds; do
            nice -n 5 "$sim" race --track "$track" --robots "$robots" --laps "$laps" --skill "$skill" --seed "$seed" \
                --max-minutes 16 --quiet >"$work/$track.$skill.$seed" 2>&1 &
            running=$((running + 1))
            if [ $running -ge "$jobs" ]; then
                wait -n
                running=$((running - 1))
            fi
        done
    done
done
wait

# A figure of the review line: the number before the words given.
figure() { sed -n "s/^review: .*[ ,]\([0-9.]*\) $2.*/\1/p" "$1"; }
median() { sed -n 's/^review: median lap \([0-9.]*\) s.*/\1/p' "$1"; }
# Finishing order: the rider numbers of the results rows.
order() { awk -F'|' '/^ *[0-9]+ \|/ && NF == 6 {gsub(/ /, "", $1); printf "%s ", $1}' "$1"; }
# Median of numbers on standard input.
median_of() { sort -n | awk '{v[NR] = $1} END {if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

for track in $tracks; do
    for skill in $skills; do
        name=$(skill_name "$skill")
        for seed in $seeds; do
            out="$work/$track.$skill.$seed"
            label="$track $name seed $seed"
            if ! grep -q '^review:' "$out"; then
                flag "$label: no race report: $(tail -3 "$out")"
                continue
            fi
            finished=$(sed -n 's/^robots: [0-9]* raced, \([0-9]*\) finished.*/\1/p' "$out")
            missed=$(figure "$out" 'missed a gate')
            cut=$(figure "$out" 'with a cutting penalty')
            lapped=$(figure "$out" 'lapped')
            standing=$(figure "$out" 'stood still')
            fell=$(figure "$out" 'fell off')
            lineless=$(figure "$out" 'without riding lines')
            overtakes=$(figure "$out" 'overtakes')
            echo "$label: median lap $(median "$out") s, $finished/$robots finished, $missed missed a gate, $cut cut," \
                "$lapped lapped, $standing stood still 5 s or more, $fell fell off, $lineless without lines, $overtakes overtakes"
            [ "${finished:-0}" -eq "$robots" ] || flag "$label: only ${finished:-0} of $robots robots finished"
            [ "${lapped:-1}" -eq 0 ] || flag "$label: $lapped robots were lapped"
            [ "${missed:-1}" -eq 0 ] || flag "$label: $missed robots missed a gate"
            [ "${cut:-1}" -eq 0 ] || flag "$label: $cut robots paid a cutting penalty"
            [ $((${standing:-$robots} * 10)) -le "$robots" ] || flag "$label: $standing robots stood still for 5 s or more"
            [ "${overtakes:-0}" -gt 0 ] || flag "$label: no overtakes"
            [ "${lineless:-1}" -eq 0 ] || flag "$label: $lineless robots without riding lines: $(sed -n 's/^robots without riding lines: //p' "$out")"
        done
        set -- $seeds
        if [ $# -ge 2 ] && [ "$(order "$work/$track.$skill.$1")" = "$(order "$work/$track.$skill.$2")" ]; then
            flag "$track $name: the same finishing order with seeds $1 and $2"
        fi
        # The median over the seeds, for the targets below.
        for seed in $seeds; do median "$work/$track.$skill.$seed"; done | median_of >"$work/$track.$skill.median"
    done
    expert=$(cat "$work/$track.2.median" 2>/dev/null)
    novice=$(cat "$work/$track.0.median" 2>/dev/null)
    if [ -n "$expert" ]; then
        want=$(target "$track")
        echo "$track: expert median lap $expert s (target $want s)"
        awk -v e="$expert" -v w="$want" 'BEGIN {exit !(e > 0 && e <= w)}' ||
            flag "$track: expert median lap $expert s is over $want s"
    fi
    if [ -n "$expert" ] && [ -n "$novice" ]; then
        ratio=$(awk -v n="$novice" -v e="$expert" 'BEGIN {if (e > 0) printf "%.2f", n / e; else print 0}')
        echo "$track: novice median lap $novice s, $ratio times the expert's"
        awk -v r="$ratio" 'BEGIN {exit !(r >= 1.15)}' || flag "$track: novice laps only $ratio times the expert's"
    fi
done
exit $fail
