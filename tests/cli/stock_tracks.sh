#!/bin/bash
# The stock tracks: each loads as the game loads it without a single message
# beyond "Loading track...", its start slots and timing gates stand on the
# ground the game computes and on the course's dirt, the default track's lap
# has the length of a real outdoor course, and the generator writes the same
# bytes on every run.
# Usage: stock_tracks.sh BUILD_FOLDER
set -u
build=$1
tool=$build/quarrow-track
gen=$build/quarrow-datagen
fail=0
say() { echo "stock_tracks: $*"; }
bad() { say "FAIL: $*"; fail=1; }

[ -x "$tool" ] || { say "FAIL: $tool is missing"; exit 1; }
[ -x "$gen" ] || { say "FAIL: $gen is missing"; exit 1; }
tracks=$build/data/tracks

# Surfaces of the stock tileinfo: 0 grass, 1 loam, 2 hard-pack, 3 sand,
# 4 ruts, 5 stadium infield. Gates belong on 1-4.
for name in rabbithill stadium practice; do
    dir=$tracks/$name
    [ -f "$dir/terrain.hf" ] || { bad "$name: not generated"; continue; }
    out=$("$tool" check "$dir" 2>&1)
    rc=$?
    [ $rc -eq 0 ] || bad "$name: check exits $rc"
    messages=$(printf '%s\n' "$out" | sed '/^samples: /,$d')
    [ "$messages" = "Loading track..." ] || bad "$name: messages: $messages"
    value() { printf '%s\n' "$out" | sed -n "s/^$1: //p"; }
    [ "$(value surfaces)" = 6 ] || bad "$name: surfaces $(value surfaces)"
    [ "$(value gates)" -ge 8 ] || bad "$name: only $(value gates) gates"
    [ "$(value 'first lap positions')" -ge 4 ] || bad "$name: short first lap"
    [ -s "$dir/map.png" ] && [ -s "$dir/desc" ] && [ -s "$dir/lighting" ] && [ -s "$dir/flaggers" ] &&
        [ -s "$dir/billboards" ] && [ -s "$dir/cameras" ] && [ -s "$dir/shadows.pgm" ] || bad "$name: scenery file missing"

    # Start slots ("[x y z] angle") and gates ("r [x y z] [dx dy dz]"), one
    # per line: x y z of each, then where it came from.
    points=$(awk '
        /^startinggate:/ { sec = "slot"; next }
        /^checkpoints:/ { sec = "gate"; next }
        /^firstlap:/ { sec = ""; next }
        sec == "slot" { gsub(/[][]/, " "); print $1, $2, $3, "slot" }
        sec == "gate" { gsub(/[][]/, " "); print $2, $3, $4, "gate" }' "$dir/timing_gates")
    slots=$(printf '%s\n' "$points" | grep -c ' slot$')
    [ "$slots" -ge 8 ] || bad "$name: $slots start slots"
    while read -r x y z kind; do
        line=$("$tool" height "$dir" "$x" "$z" 2>/dev/null)
        read -r _ h _ nx ny nz _ surface <<< "$line"
        awk -v a="$h" -v b="$y" 'BEGIN { d = a - b; exit !(d < 0.01 && d > -0.01) }' ||
            bad "$name: $kind at $x $z is at height $y, the ground at ${h:-?}"
        if [ "$kind" = gate ]; then
            case "$surface" in 1|2|3|4) ;; *) bad "$name: gate at $x $z lies on surface ${surface:-?}" ;; esac
        fi
    done <<< "$points"
done

# The default track's lap, measured from gate to gate round the normal lap:
# between 1.0 and 1.4 miles.
dir=$tracks/rabbithill
length=$(awk '
    BEGIN { n = 0; m = 0 }
    /^checkpoints:/ { sec = "gate"; next }
    /^firstlap:/ { sec = ""; next }
    /^normallap:/ { sec = "lap"; next }
    sec == "gate" { gsub(/[][]/, " "); gx[n] = $2; gz[n] = $4; n++ }
    sec == "lap" { for (i = 1; i <= NF; i++) lap[m++] = $i % 100000 }
    END {
        for (i = 0; i < m; i++) {
            a = lap[i]; b = lap[(i + 1) % m]
            total += sqrt((gx[a] - gx[b]) ^ 2 + (gz[a] - gz[b]) ^ 2)
        }
        printf "%d", total
    }' "$dir/timing_gates")
[ "$length" -ge 5280 ] && [ "$length" -le 7400 ] || bad "rabbithill: lap of $length ft"

# Byte-identical output, run after run.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$gen" "$tmp/a" > /dev/null && "$gen" "$tmp/b" > /dev/null || bad "the generator failed"
diff -r "$tmp/a" "$tmp/b" > /dev/null || bad "two runs of the generator differ"
diff -r "$tmp/a/tracks" "$tracks" > /dev/null || bad "a fresh run differs from the build's stock tracks"

[ $fail -eq 0 ] && say "ok"
exit $fail
