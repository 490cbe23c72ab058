#!/bin/bash
# Regenerates the stock riding lines under data/lines/<track>/ with
# quarrow-autopilot. Usage: tools/autopilot/make_lines.sh BUILD_FOLDER
# The result is deterministic for a given build; commit the files it writes.
# The recording rides use the robots' riding controller, so a build whose
# controller has changed writes different lines: making them again is a
# change to measure with race_check.sh, not a refresh.
# Expert lines jump the doubles on rabbithill, whose gaps lie on long
# straights; on the stadium's short lanes and the practice loop robots
# jumping them fell more than they gained (race_check.sh). Rabbithill's
# triple (88 ft) is rolled: robots reached its lip a few ft/s short of its
# take-off speed, landed on the knuckle and were thrown off, a third of
# every expert race's falls.
# Rabbithill's lines also hold their speed over a landing that runs into a
# bend (--landing-runout): opened up there, robots slid and fell.
# On every track novice and amateur lines take the whoops, rollers, rolled
# jumps and corners slower than the experts' (--slow-features): at the
# experts' speed there they fell as often as the experts and lapped hardly
# slower (on the practice loop novices also missed more gates and cut
# more); rabbithill's novices came off the three rollers before its sand
# turn launched for a second and landed leaning. Those two files come from
# a second run, so that the expert file stays what the first run rides.
# Rabbithill's expert lines take its berms at a cornering pull of 26 ft/s^2
# (--expert-berm-pull) instead of the 15 or so the flat turns allow them.
# Expert lines on the practice loop roll its double slower and its
# tabletop faster than the others' (--expert-gap-roll, --expert-jump-roll):
# the double's landing threw robots off at 25 ft/s and more, and the table
# holds more. They also corner at 24 ft/s^2 (--expert-pull, at pace 1) and
# open up at 16 ft/s^2 (--expert-accel): 2 s a lap faster with no more falls.
# The expert rides come last in a run, so the novice and amateur files stay
# the same.
set -e
build=${1:?usage: make_lines.sh BUILD_FOLDER}
here=$(cd "$(dirname "$0")/../.." && pwd)
for track in rabbithill stadium practice; do
    jump=3 runout=0 slow=0 expert=""
    [ "$track" = rabbithill ] && jump=2 runout=1 slow=0.9 expert="--jump-gap-most 70 --expert-berm-pull 26"
    [ "$track" = stadium ] && slow=1.2
    [ "$track" = practice ] && slow=1.1 expert="--expert-gap-roll 20 --expert-jump-roll 35 --expert-pull 24 --expert-accel 16"
    rm -rf "$here/data/lines/$track"
    "$build/quarrow-autopilot" --track "$track" --out "$here/data/lines/$track" --lines 3 --rides 4 --rating-laps 0 \
        --jump-gaps $jump --landing-runout $runout $expert
    if [ "$slow" != 0 ]; then
        slower=$(mktemp -d)
        "$build/quarrow-autopilot" --track "$track" --out "$slower" --lines 3 --rides 4 --rating-laps 0 \
            --jump-gaps $jump --landing-runout $runout --slow-features $slow
        cp "$slower/lines_novice" "$slower/lines_amateur" "$here/data/lines/$track/"
        rm -rf "$slower"
    fi
done
