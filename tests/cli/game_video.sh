#!/bin/bash
# The race on screen: a short demo recorded by the simulator and played by
# the game under a virtual X server with --record-video. The same demo
# played twice gives the same frames, the frames move as the race does, and
# the scene is drawn (sky, ground and riders, not the title colour).
set -u
build=${1:?build folder}
source "$(dirname "$0")/lib/game.sh"
require_game "$build"
if ! command -v xvfb-run >/dev/null; then
    echo "SKIP: xvfb-run is not installed, so no window can be opened"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
fail=0
check() { # description, command...
    local what=$1; shift
    if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; fail=1; fi
}

"$build/quarrow-sim" race --track rabbithill --robots 5 --laps 1 --max-minutes 0.25 --seed 7 \
    --record "$work/race.kzdemo" --quiet >/dev/null 2>&1
check "demo recorded" test -s "$work/race.kzdemo"

# Each frame is a fixed eighth of a second of the race (--lock-fps), so the
# frames are a function of the demo whatever the machine's speed.
play() { # output
    local home="$work/home-$1"
    mkdir -p "$home/quarrow"
    # A configuration file of the same settings for both: without one the
    # first start picks its graphics preset from how fast the machine draws
    # at that moment.
    echo "video_mode=Windowed" >"$home/quarrow/config"
    XDG_DATA_HOME="$home" timeout 15 xvfb-run -a -s "-screen 0 640x480x24" \
        "$game" --width 96 --height 72 --lock-fps 8 --nosound "$work/race.kzdemo" --record-video \
        >"$work/$1.ppm" 2>/dev/null
}
play first
play second

python3 - "$work/first.ppm" "$work/second.ppm" <<'PY'
import hashlib, sys
def frames(path):
    data = open(path, 'rb').read()
    out, at = [], 0
    while at < len(data):
        head = data[at:at + 15]
        if not head.startswith(b'P6\n'):
            break
        w, h = (int(x) for x in head[3:].split(b'\n')[0].split())
        start = data.index(b'255\n', at) + 4
        size = w * h * 3
        if start + size > len(data):
            break
        out.append(data[start:start + size])
        at = start + size
    return out
a, b = frames(sys.argv[1]), frames(sys.argv[2])
n = min(len(a), len(b), 100)  # the race runs 15 s: 120 frames
print('frames: %d and %d' % (len(a), len(b)))
same = sum(1 for k in range(n) if a[k] == b[k])
print('identical: %d of %d' % (same, n))
moving = len(set(hashlib.sha1(f).hexdigest() for f in a[:n]))
print('distinct pictures: %d' % moving)
title = bytes([50, 153, 204])
scene = sum(1 for f in a[:n] if f[:3 * 96 * 72].count(title) < 96 * 72 // 2)
print('frames with a scene: %d' % scene)
ok = n >= 8 and same == n and moving >= n // 2 and scene == n
sys.exit(0 if ok else 1)
PY
check "the same demo gives the same frames, and they move" test $? = 0
exit $fail
