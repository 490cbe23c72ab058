#!/bin/bash
# Regenerates the stock riding lines under data/lines/<track>/ with
# quarrow-autopilot. Usage: tools/autopilot/make_lines.sh BUILD_FOLDER
# The result is deterministic for a given build; commit the files it writes.
# Expert lines jump the doubles and triples on rabbithill, whose gaps lie
# on long straights; on the stadium's short lanes and the practice loop
# robots jumping them fell more than they gained (race_check.sh).
set -e
build=${1:?usage: make_lines.sh BUILD_FOLDER}
here=$(cd "$(dirname "$0")/../.." && pwd)
for track in rabbithill stadium practice; do
    jump=3
    [ "$track" = rabbithill ] && jump=2
    rm -rf "$here/data/lines/$track"
    "$build/quarrow-autopilot" --track "$track" --out "$here/data/lines/$track" --lines 3 --rides 4 --rating-laps 0 \
        --jump-gaps $jump
done
