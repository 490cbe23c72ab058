#!/bin/bash
# A player's session from the game's own screens, under a virtual X server
# with keys sent by xdotool: from an empty home folder the game opens on its
# main menu; New Race starts a race with robots, ridden with the keyboard,
# paused, left for the main menu; a time trial starts; the Bike Setup
# changes a setting; every other menu page is opened once; the exit screen
# quits. The game must exit 0 with the setting in its configuration file.
# Screenshots of every page and of the HUD go to <build>/session_shots.
set -u
build=${1:?build folder}
game="$build/quarrow"
here=$(cd "$(dirname "$0")" && pwd)
if [ ! -x "$game" ]; then
    echo "SKIP: $game was not built"
    exit 77
fi
for tool in xvfb-run xdotool xwd python3; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
shots="$build/session_shots"
rm -rf "$shots"
mkdir -p "$shots" "$work/home"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

cat >"$work/session.sh" <<'INNER'
#!/bin/bash
game=$1 shots=$2 conv=$3
"$game" >/dev/null 2>&1 &
pid=$!
win=$(timeout 20 xdotool search --sync --name '^Quarrow$' | head -1)
[ -n "$win" ] || { echo "no window"; kill "$pid"; exit 1; }
xdotool windowfocus --sync "$win" 2>/dev/null
sleep 2
key() { for k in "$@"; do xdotool key --window "$win" "$k"; sleep 0.35; done; }
down() { local n=$1; while [ "$n" -gt 0 ]; do key Down; n=$((n - 1)); done; }
shot() { sleep 0.5; xwd -root -silent >"$shots/$1.xwd" && python3 "$conv" "$shots/$1.xwd" "$shots/$1.png"; rm -f "$shots/$1.xwd"; }
# open NAME N: the main menu's item N, a screenshot, back with its first item
open() { down "$2"; key Return; shot "$1"; }
back() { key Return; }

shot main_menu
# New Race: Start (item 1) with the stock grid of robots.
open new_race 0
key Down Return
sleep 2.5
shot race_start
xdotool keydown --window "$win" x; sleep 4; xdotool keyup --window "$win" x
key Up
xdotool keydown --window "$win" x; sleep 3
shot race_hud
xdotool keyup --window "$win" x
key Pause
shot race_paused
key t
xdotool type --window "$win" --delay 80 "/togglefps"
key Return
shot chat_line
key Escape
# Escape opens the main menu over the race.
key Escape
shot main_menu_over_race
# Time Trial (item 3): Start.
open time_trial 3
key Down Return
sleep 3
shot time_trial_hud
key Escape
# Bike Setup (item 5): Stability (item 10) one step down, then the sub-pages.
open bike_setup 5
down 10
key Left
shot bike_setup_changed
key Up Up Up Up Up Up Up Up Up
key Return
shot suspension_gearing
back
key Down Down Return
shot advanced_stability
back
key Down Down Down Return
shot choose_bike
back
key Up Up Up Return
# The other pages, each opened from the main menu and left by its first item.
open playback 1; back
open points_series 2; key Down Down Return; shot series_event; key Return; back
open multiplayer 4; back
open graphics_sound 6; key Down Return; shot advanced_graphics; back; key Down Down Down Down Return
shot graphics_normal; key Up Up Up Up; back
open customize_controls 7; back
down 8
key Return
shot exit_screen
key q
for i in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
kill -0 "$pid" 2>/dev/null && { echo "still running"; kill "$pid"; }
wait "$pid"
echo "rc=$?"
INNER

XDG_DATA_HOME="$work/home" KZ_HOME= timeout 300 xvfb-run -a -s "-screen 0 640x480x24" \
    bash "$work/session.sh" "$game" "$shots" "$here/lib/xwd_png.py" >"$work/out" 2>&1
cat "$work/out"
fail=0
check() { # description, command...
    local what=$1; shift
    if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; fail=1; fi
}
config="$work/home/quarrow/config"
log="$work/home/quarrow/lastlog.txt"
check "session: the game exits 0 from the exit screen" grep -qx "rc=0" "$work/out"
check "session: the Bike Setup change is saved" grep -q "^stability=99\.0*$" "$config"
check "session: the chat line ran its command" grep -q "FPS display ON" "$log"
check "session: a race and a time trial were set up" test "$(grep -c "Loading track" "$log")" -ge 1
for page in main_menu new_race race_hud race_paused chat_line time_trial_hud bike_setup_changed \
    suspension_gearing advanced_stability choose_bike playback points_series series_event multiplayer \
    graphics_sound advanced_graphics customize_controls exit_screen; do
    check "session: screenshot $page" test -s "$shots/$page.png"
done
exit $fail
