#!/bin/bash
# The game's start-up and shutdown from outside: a missing display, a bad
# option, and (under a virtual X server when one is installed) a window that
# opens, runs its frame loop at the capped rate and quits cleanly on a close
# request with the configuration written.
set -u
build=${1:?build folder}
source "$(dirname "$0")/lib/game.sh"
require_game "$build"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
# Sanitizer builds: the desktop libraries below SDL keep a few allocations for
# the life of the process; those are not the game's leaks.
printf 'leak:libdbus\nleak:libX11\nleak:libGLX\nleak:libLLVM\nleak:swrast\nleak:libgallium\n' >"$work/lsan.supp"
export LSAN_OPTIONS="suppressions=$work/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# The GL driver's allocations show as an unknown module that no suppression
# can name, and the full unwinder deadlocks inside the driver's shader
# compiler: programs that draw run with the address checks but no leak check.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
check() { # description, command...
    local what=$1; shift
    if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; fail=1; fi
}

# --- no display ------------------------------------------------------------
home="$work/nodisplay"
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER XDG_DATA_HOME="$home" KZ_HOME= \
    "$game" --debug >"$work/out" 2>"$work/err"
rc=$?
log="$home/quarrow/lastlog.txt"
check "no display: exit code 1" test "$rc" = 1
check "no display: the reason on the error stream" grep -q "Can't create the game window: no display available" "$work/err"
check "no display: data folder logged" grep -q "Data folder" "$log"
check "no display: track pairs logged at --debug" grep -q "tracks/.* -> " "$log"
check "no display: window creation was tried" grep -q "Creating window\|Can't create window" "$log"
# Start-up order: data folder, configuration, command line, lists, window.
line_of() { grep -n "$1" "$log" | head -1 | cut -d: -f1; }
order=""
for pattern in "Data folder" "configuration" "Command line: --debug" " -> " "tracks, .* demos" "Options:"; do
    order="$order|${pattern}@$(line_of "$pattern")"
done
echo "start-up lines:$order"
check "no display: start-up lines in order" awk -v o="$order" 'BEGIN {
    n = split(o, parts, "|"); last = 0
    for (i = 2; i <= n; i++) { split(parts[i], kv, "@"); if (kv[2] == "" || kv[2] + 0 <= last) exit 1; last = kv[2] + 0 }
}' 

# --- command line errors -----------------------------------------------------
env -u DISPLAY XDG_DATA_HOME="$work/badopt" "$game" -x >"$work/out" 2>"$work/err"
rc=$?
check "bad option: exit code 1" test "$rc" = 1
check "bad option: message" grep -qx "bad option '-x'" "$work/err"
env -u DISPLAY XDG_DATA_HOME="$work/badopt" "$game" a.kzdemo b.kzdemo >"$work/out" 2>"$work/err"
check "two files: message" grep -qx "Too many files!" "$work/err"
# $work/out is a file, so no folder can be made under it for the recording.
env -u DISPLAY XDG_DATA_HOME="$work/badopt" "$game" --record-audio "$work/out/race.raw" >"$work/out" 2>"$work/err"
rc=$?
check "unwritable recording: exit code 1" test "$rc" = 1
check "unwritable recording: message" grep -q "Can't write the sound recording '$work/out/race.raw'" "$work/err"

# --- a window under a virtual X server -------------------------------------------
if ! command -v xvfb-run >/dev/null; then
    echo "SKIP: xvfb-run is not installed, so no window can be opened"
    # What ran above without a display still counts.
    [ "$fail" = 0 ] && exit 77
    exit $fail
fi
home="$work/xvfb"
mkdir -p "$home/quarrow"
# A small window keeps the software renderer well inside a frame's time.
echo "video_mode=Windowed" >"$home/quarrow/config"
here=$(cd "$(dirname "$0")" && pwd)
cat >"$work/run.sh" <<'INNER'
#!/bin/bash
# Runs the game, then asks it to close as the desktop does when the window's
# close button is pressed (SIGTERM, which SDL turns into the same quit
# request, when Python cannot reach the X library).
game=$1 wait_s=$2 closer=$3
shift 3
"$game" --width 320 --height 240 "$@" >"${GAME_STDOUT:-/dev/null}" 2>/dev/null &
pid=$!
sleep "$wait_s"
if ! timeout 20 python3 "$closer"; then
    kill -TERM "$pid"
fi
wait "$pid"
echo "rc=$?"
INNER
XDG_DATA_HOME="$home" timeout 120 xvfb-run -a -s "-screen 0 1024x768x24" \
    bash "$work/run.sh" "$game" 5 "$here/game_close_request.py" --debug >"$work/out" 2>&1
log="$home/quarrow/lastlog.txt"
check "window: clean exit code" grep -qx "rc=0" "$work/out"
check "window: GL context made" grep -q "GL_RENDERER: " "$log"
# The shader programs compile and link on the X server's GL (Mesa's
# software renderer under Xvfb); a driver log would name the failing one.
check "window: shader programs built" grep -q "Shader programs built" "$log"
check "window: no shader program failed" bash -c "! grep -q 'shader status for\|failed: drawing without' '$log'"
check "window: frame loop entered" grep -q "Entering the frame loop" "$log"
check "window: destroyed in order" grep -q "Window shutdown complete" "$log"
check "window: configuration written" grep -q "^xres=320$" "$home/quarrow/config"
check "window: closed by its close request" grep -q "close request sent" "$work/out"
rate=$(sed -n 's/.*frames in .* s (\([0-9.]*\) per second).*/\1/p' "$log" | head -1)
echo "frame rate: ${rate:-none}"
check "window: frame rate capped near 128 per second" awk -v r="${rate:-0}" 'BEGIN { exit !(r > 60 && r <= 130) }'

# --- video frames on standard output ----------------------------------------
# With a track loaded the view is drawn, and every frame goes out as a PPM.
XDG_DATA_HOME="$home" GAME_STDOUT="$work/video" timeout 120 xvfb-run -a -s "-screen 0 1024x768x24" \
    bash "$work/run.sh" "$game" 3 "$here/game_close_request.py" --track rabbithill --record-video >/dev/null 2>&1
frame=$((15 + 320 * 240 * 3))
size=$(stat -c %s "$work/video" 2>/dev/null || echo 0)
echo "video: $size bytes, $((size / frame)) frames"
check "video: PPM header of the window's size" test "$(head -c 15 "$work/video")" = "$(printf 'P6\n320 240\n255\n')"
check "video: whole frames only" test $((size % frame)) = 0 -a "$size" -gt 0
if [ "$fail" != 0 ]; then
    # What the window run printed and the end of its log, to tell a hang at
    # start-up from one at shutdown.
    echo "--- window run:"; cat "$work/out"
    echo "--- end of the game's log:"; tail -20 "$log"
fi
exit $fail
