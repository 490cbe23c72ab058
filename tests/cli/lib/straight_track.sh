# Sourced by the command-line tests (not a test itself).
# straight_track BUILD DEST [SLOTS]: the stock practice ground copied to DEST
# with a straight course of four gates along the first start slot's heading
# (first lap gates 0 1, a normal lap gates 2 3) and SLOTS start slots
# (default 1, at most 2) side by side.
straight_track() {
    local build=$1 dest=$2 slots=${3:-1}
    cp -r "$build/data/tracks/practice" "$dest"
    {
        echo "startinggate:"
        echo "[345.462952 4.803748 788.885315] -1.609991"
        [ "$slots" -ge 2 ] && echo "[345.325806 4.803748 792.382629] -1.609991"
        cat <<'GATES'
checkpoints:
18 [400 4.4 791.04] [1 0 0.0392]
18 [450 3.9 793.0] [1 0 0.0392]
18 [500 3.5 794.96] [1 0 0.0392]
18 [550 3.2 796.92] [1 0 0.0392]
firstlap: 0 1
normallap: 2 3
GATES
    } > "$dest/timing_gates"
}
