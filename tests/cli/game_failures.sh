#!/bin/bash
# The game under bad input and bad conditions: each failure is said on the
# error stream with a non-zero exit, and nothing is lost: a configuration that
# cannot be read survives a start and quit byte for byte, and a video reader
# that goes away ends the run as a quit (configuration saved), not a crash.
# Usage: game_failures.sh BUILD_FOLDER
set -u
build=${1:?build folder}
source "$(dirname "$0")/lib/game.sh"
require_game "$build"
work=$(mktemp -d /tmp/quarrow-game-failures-XXXXXX)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
fail=0
say() { echo "game_failures: $*"; }
bad() { say "FAIL: $*"; fail=1; }
printf 'leak:libdbus\nleak:libX11\nleak:libGLX\nleak:libLLVM\nleak:swrast\nleak:libgallium\nleak:libEGL\n' >"$work/lsan.supp"
export LSAN_OPTIONS="suppressions=$work/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
touch "$work/a-file"
printf 'not a demo\n' > "$work/junk.kzdemo"

# --- start-up failures, no display needed ------------------------------------
# Each row: expected exit | pattern on the error stream | environment | arguments.
while IFS='|' read -r code pattern environment args; do
    [ -n "$code" ] || continue
    eval "set -- $args"
    env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER XDG_DATA_HOME="$work/home" $environment \
        "$game" "$@" > /dev/null 2> "$work/err"
    rc=$?
    [ "$rc" = "$code" ] || bad "$environment $args: exit $rc, not $code ($(head -c 300 "$work/err"))"
    grep -q -- "$pattern" "$work/err" || bad "$environment $args: no '$pattern' in: $(head -c 300 "$work/err")"
done <<ROWS
1|^Can't play demo nosuch.kzdemo: No such file or directory$||nosuch.kzdemo
1|^Can't play demo $work/junk.kzdemo: not a demo file$||$work/junk.kzdemo
1|^Can't open the home folder: xdg-open is not installed|PATH=$work/nothing|--open-home
1|^Can't use the home folder $work/a-file/quarrow/ (Not a directory)|XDG_DATA_HOME=$work/a-file|
ROWS

# A recording cut short by a kill is kept under a name of its own at the next
# start; one written to a moment ago (another game recording now) is left.
demos="$work/cut/quarrow/demos"
mkdir -p "$demos"
printf 'KZ06 0 0 1 0\ntracks/practice\n' > "$demos/default.kzdemo.part"
touch -d '2 minutes ago' "$demos/default.kzdemo.part"
printf 'KZ06 0 0 1 0\ntracks/practice\n' > "$demos/live.kzdemo.part"
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER XDG_DATA_HOME="$work/cut" "$game" > /dev/null 2>&1
[ -f "$demos/default-recovered.kzdemo" ] && [ ! -e "$demos/default.kzdemo.part" ] ||
    bad "the cut recording was not kept: $(ls "$demos")"
[ -f "$demos/live.kzdemo.part" ] || bad "a recording in progress was taken"
grep -q "Recording cut short kept as demos/default-recovered.kzdemo" "$work/cut/quarrow/lastlog.txt" ||
    bad "no message for the kept recording"

# --- a window on SDL's display-less driver -------------------------------------
# run HOME_FOLDER SECONDS ARGS...: starts the game, asks it to quit after
# SECONDS as the desktop does (SIGTERM becomes SDL's quit request); prints rc.
run() {
    local home=$1 wait_s=$2; shift 2
    SDL_VIDEODRIVER=offscreen XDG_DATA_HOME="$home" "$game" "$@" > /dev/null 2> "$work/err" &
    local pid=$!
    sleep "$wait_s"
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
}
mkdir -p "$work/probe/quarrow"
run "$work/probe" 5 --width 320 --height 240 --nosound
rc=$?
if [ $rc -ne 0 ] || ! grep -q "Entering the frame loop" "$work/probe/quarrow/lastlog.txt" 2>/dev/null; then
    say "SKIP: no window on SDL's offscreen driver here (exit $rc: $(head -c 200 "$work/err"))"
    [ $fail -eq 0 ] && exit 77
    exit $fail
fi
grep -q "^xres=320$" "$work/probe/quarrow/config" || bad "a quit did not write the configuration"

# A configuration that exists but cannot be read: the rider's name and
# number in it survive a start and quit of the game byte for byte. Root reads
# every file, so the game then runs as an unprivileged user.
home="$work/unreadable"
mkdir -p "$home/quarrow"
printf 'xres=800\nname=Rider Who Must Not Be Lost\nnumber=77\nvideo_mode=Windowed\n' > "$home/quarrow/config"
cp "$home/quarrow/config" "$work/config.before"
chmod 000 "$home/quarrow/config"
as_user=()
if [ "$(id -u)" = 0 ]; then
    chown -R 65534:65534 "$home/quarrow"
    chmod 000 "$home/quarrow/config"
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
if [ ${#as_user[@]} -gt 0 ] && ! command -v setpriv > /dev/null; then
    say "note: no setpriv: the unreadable configuration is not tried as root"
else
    SDL_VIDEODRIVER=offscreen XDG_DATA_HOME="$home" "${as_user[@]}" "$game" --nosound --width 320 --height 240 \
        > /dev/null 2> "$work/err" &
    pid=$!
    sleep 6
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    rc=$?
    [ $rc -eq 0 ] || bad "unreadable configuration: exit $rc: $(head -c 300 "$work/err")"
    grep -q "^Can't read the configuration $home/quarrow/config (Permission denied)" "$work/err" ||
        bad "unreadable configuration: message: $(head -c 300 "$work/err")"
    grep -q "Entering the frame loop" "$home/quarrow/lastlog.txt" || bad "unreadable configuration: the game did not run"
    chmod 644 "$home/quarrow/config"
    cmp -s "$home/quarrow/config" "$work/config.before" || bad "the unreadable configuration was changed"
    [ ! -e "$home/quarrow/config.part" ] || bad "a half-written configuration was left behind"
fi

# --record-video into a pipe whose reader stops after a few frames: the game
# quits as on a quit request, says why, and saves the configuration. The size
# from the command line holds even though the saved mode is full screen.
home="$work/video"
mkdir -p "$home/quarrow"
frame=$((15 + 320 * 240 * 3))
( SDL_VIDEODRIVER=offscreen XDG_DATA_HOME="$home" timeout 120 "$game" --nosound --track rabbithill \
      --record-video --width 320 --height 240 2> "$work/err"; echo "rc=$?" > "$work/video.rc" ) |
    head -c $((frame * 3)) > "$work/frames"
grep -qx "rc=0" "$work/video.rc" || bad "closed video pipe: $(cat "$work/video.rc"): $(head -c 300 "$work/err")"
grep -q "^Video recording: standard output can't be written (Broken pipe); quitting$" "$work/err" ||
    bad "closed video pipe: message: $(head -c 300 "$work/err")"
grep -q "^xres=320$" "$home/quarrow/config" || bad "closed video pipe: configuration not saved"
grep -q "^video_mode=Default Fullscreen$" "$home/quarrow/config" || bad "the saved video mode was changed"
[ "$(head -c 15 "$work/frames")" = "$(printf 'P6\n320 240\n255\n')" ] ||
    bad "video frames are not 320x240: $(head -c 15 "$work/frames" | od -c | head -2)"

[ $fail -eq 0 ] && say "ok"
exit $fail
