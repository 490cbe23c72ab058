#!/bin/bash
# quarrow-view from outside: pictures of the asked size for a texture, a
# model and a model sheet, with and without shader programs; damaged files
# each end with exit code 1 and the loader's own message; bad options with
# exit code 2 and the usage.
# Usage: view.sh BUILD_FOLDER
set -u
build=$(cd "${1:?build folder}" && pwd)
view="$build/quarrow-view"
if [ ! -x "$view" ]; then
    echo "SKIP: $view was not built (no SDL2 or libepoxy)"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/home" KZ_HOME="$build/data"
# Sanitizer builds: the GL driver keeps a few allocations for the life of the
# process; the full unwinder reaches the library names the list suppresses.
here=$(cd "$(dirname "$0")/.." && pwd)
export LSAN_OPTIONS="suppressions=$here/gl_leaks.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# The GL driver's allocations show as an unknown module that no suppression
# can name, and the full unwinder deadlocks inside the driver's shader
# compiler: programs that draw run with the address checks but no leak check.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
fail=0
check() { # description, command...
    local what=$1; shift
    if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; fail=1; fi
}
# Width x height from a PNG's header.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }'; }

# --- pictures ------------------------------------------------------------
"$view" @banner_quarrow.png --out "$work/banner.png" --size 64x48 2>"$work/err"
check "texture: exit 0" test $? = 0
check "texture: a 64x48 picture" test "$(png_size "$work/banner.png")" = 64x48
check "texture: nothing said" test ! -s "$work/err"

mkdir -p "$work/models"
cube() { # a plain mesh: one face of a box, as two triangles
    printf '4 2\n-1 -1 0 0 0 1 0 0\n1 -1 0 0 0 1 1 0\n1 1 0 0 0 1 1 1\n-1 1 0 0 0 1 0 1\n0 1 2\n0 2 3\n'
}
cube >"$work/models/plate.jm"
cube >"$work/models/second.jm"
"$view" "$work/models/plate.jm" --out "$work/plate.png" --size 40x30 --turn 30 --no-shaders 2>"$work/err"
check "model without programs: exit 0" test $? = 0
check "model without programs: a 40x30 picture" test "$(png_size "$work/plate.png")" = 40x30
(cd "$work" && "$view" models/plate.jm --program 3 2>"$work/err")
check "model with a forced program: exit 0 and the default name" test $? = 0 -a -f "$work/plate.jm-view.png"
"$view" --sheet "$work/models" --out "$work/sheet.png" --size 128x64 2>"$work/err"
check "sheet: exit 0" test $? = 0
check "sheet: a 128x64 picture" test "$(png_size "$work/sheet.png")" = 128x64
"$view" --sheet "$work" --out "$work/none.png" 2>"$work/err"
check "sheet without models: exit 1" test $? = 1
check "sheet without models: said so" grep -q "no models in" "$work/err"

# --- damaged files: one clear message each, exit 1, no picture -------------------
# (a link loop says so and shows the plain white its links fall back to)
printf 'JM1\n16 1 0.5 0.5 0.5 3 1\n0 0 0 0 0 1 0' >"$work/truncated.jm"
printf 'JM2\n2 x\n16 1 1 1 1 100000 5\n0 0 0 0 0 1 0 0 1 0\n' >"$work/overrun.jm"
cp "$build/data/bush.png" "$work/badcrc.png"
# One byte of the first image-data chunk changed: its CRC no longer holds.
at=$(grep -abo IDAT "$work/badcrc.png" | head -1 | cut -d: -f1)
printf '\x00' | dd of="$work/badcrc.png" bs=1 seek=$((at + 12)) conv=notrunc 2>/dev/null
printf 'ANIM1\n1 1 1 0\n0\nPNG\n%s/nothere.png\n' "$work" >"$work/missing.seq"
printf 'LINK %s/b.lnk\n' "$work" >"$work/a.lnk"
printf 'LINK %s/a.lnk\n' "$work" >"$work/b.lnk"
for case in "truncated.jm|1|overrun the file" "overrun.jm|1|overrun the file" "badcrc.png|1|badcrc.png" \
            "missing.seq|1|nothere.png" "absent.png|1|Can't open texture" "absent.jm|1|Can't open model" \
            "a.lnk|0|Link loop"; do
    file=${case%%|*} rest=${case#*|}
    want=${rest%%|*} said=${rest#*|}
    rm -f "$work/out.png"
    "$view" "$work/$file" --out "$work/out.png" --size 32x32 >"$work/out" 2>"$work/err"
    rc=$?
    check "$file: exit $want (got $rc)" test $rc = "$want"
    check "$file: says '$said'" grep -q "$said" "$work/err"
    check "$file: one message" test "$(grep -c . "$work/err")" = 1
    if [ "$want" = 1 ]; then
        check "$file: no picture" test ! -e "$work/out.png"
    else
        check "$file: a picture" test -s "$work/out.png"
    fi
done

# --- options ---------------------------------------------------------------
"$view" >/dev/null 2>"$work/err"
check "no file: usage shown" grep -q "usage: quarrow-view" "$work/err"
for args in "" "--size 10" "--program 9 $work/models/plate.jm" "--bogus x" "a.png b.png" \
            "--program 6 $work/models/plate.jm"; do
    # shellcheck disable=SC2086
    "$view" $args --out "$work/out.png" >/dev/null 2>"$work/err"
    rc=$?
    check "'$args': exit 2 (got $rc)" test $rc = 2
done
exit $fail
