#!/bin/bash
# quarrow-server and quarrow-sim join on 127.0.0.1: three headless clients
# ride a two-lap race on a straight course of gates and print the same final
# standings as the server; with simulated loss and lag the race still ends
# the same way and every chat line reaches every client once, in order; a
# wrong password, changed stock shapes and a full server are refused with
# their messages. Every process runs under a time limit and stops by itself.
# Usage: net_race.sh BUILD_FOLDER
set -u
build=$1
sim=$build/quarrow-sim
server=$build/quarrow-server
fail=0
say() { echo "net_race: $*"; }
bad() { say "FAIL: $*"; fail=1; }

[ -x "$sim" ] || { say "FAIL: $sim is missing"; exit 1; }
[ -x "$server" ] || { say "FAIL: $server is missing"; exit 1; }
work=$(mktemp -d /tmp/quarrow-net-race-XXXXXX)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
export XDG_DATA_HOME=$work/home

# The practice ground with a straight course: first lap gates 0 1, a normal
# lap gates 2 3.
source "$(dirname "$0")/lib/straight_track.sh"
straight_track "$build" "$work/straight"

# A free port on the loopback for each server of this run.
port_base=$(( 20000 + ($$ % 20000) ))
next_port=$port_base

# start_server NAME OPTIONS...: a server that stops after one race or 90 s.
# A port taken by another program is skipped.
start_server() {
    local name=$1; shift
    for try in 1 2 3 4 5; do
        port=$next_port; next_port=$((next_port + 1))
        timeout 100 "$server" --bind 127.0.0.1 --port "$port" --seed 1 --races 1 --seconds 90 "$@" \
            > "$work/$name.log" 2>&1 &
        pids+=($!)
        sleep 0.5
        grep -q "can't open UDP port" "$work/$name.log" || return 0
    done
    bad "$name: no free port for the server"
}

# The standings rows a server logged for its finished race.
server_rows() { sed -n '/race [0-9]* over/,$p' "$1" | sed -e 's/^\[[0-9:]*\] //' | grep ' | '; }

# race NAME CHATS START LAPS_OPTIONS CLIENT_OPTIONS...: a server and three clients.
race() {
    local name=$1 chats=$2 start=$3 laps=$4; shift 4
    printf 'tick,throttle,clutch\n0,0,1\n%d,1,1\n' $(( (start + 1) * 128 )) > "$work/$name.csv"
    start_server "$name" --tracks "$work/straight" $laps --start-seconds "$start"
    local cpids=()
    for i in 1 2 3; do
        timeout 100 "$sim" join "127.0.0.1:$port" --controls "$work/$name.csv" --number "$i$i" --name "R$i" \
            --max-minutes 1.5 --chat "$chats" "$@" > "$work/$name.c$i.out" 2> "$work/$name.c$i.err" &
        cpids+=($!)
    done
    for i in 1 2 3; do
        wait "${cpids[$((i - 1))]}"
        local rc=$?
        [ $rc -eq 0 ] || bad "$name: client $i exit $rc: $(tail -3 "$work/$name.c$i.err")"
    done
    wait "${pids[-1]}"
    local want
    want=$(server_rows "$work/$name.log")
    [ "$(printf '%s\n' "$want" | wc -l)" -eq 4 ] || bad "$name: server standings: $want"
    printf '%s\n' "$want" | sed -n 2p | grep -Eq "^ *[0-9]+ \\| crf450\\(2013\\) \\|    $winner_laps \\|" \
        || bad "$name: the winner did not ride $winner_laps laps: $want"
    for i in 1 2 3; do
        [ "$(cat "$work/$name.c$i.out")" = "$want" ] \
            || bad "$name: client $i standings differ from the server's:"$'\n'"$(cat "$work/$name.c$i.out")"$'\n'"server:"$'\n'"$want"
    done
}

winner_laps=2
race plain 0 5 "--laps 2"
race lossy 3 14 "--laps 2" --fake-loss 20 --fake-lag 150
# A timed race: 3 s (no lap done yet), then the lap in progress and one more
# (the straight course holds no more than two laps).
winner_laps=2
race timed 0 5 "--minutes 0.05 --laps 1"
# Every chat line of every rider reached every client once, in order.
for i in 1 2 3; do
    for j in 1 2 3; do
        got=$(grep -c "^server: R$j: line [123] from R$j$" "$work/lossy.c$i.err")
        order=$(grep "^server: R$j: line" "$work/lossy.c$i.err" | sed 's/.*line \([0-9]\).*/\1/' | tr -d '\n')
        [ "$got" = 3 ] && [ "$order" = 123 ] || bad "lossy: client $i heard R$j's lines as '$order' ($got)"
    done
done
grep -q "join: slot" "$work/plain.log" && grep -q "leave: slot" "$work/plain.log" && grep -q "^\[[0-9:]*\] race 1:" "$work/plain.log" \
    || bad "server log lacks join, leave or race lines"

# expect_refusal NAME MESSAGE CLIENT_OPTIONS...
expect_refusal() {
    local name=$1 msg=$2; shift 2
    timeout 40 "$sim" join "127.0.0.1:$port" --controls "$work/plain.csv" "$@" > /dev/null 2> "$work/$name.err"
    local rc=$?
    [ $rc -eq 1 ] || bad "$name: exit $rc, not 1"
    grep -q "quarrow-sim: $msg" "$work/$name.err" || bad "$name: no '$msg': $(cat "$work/$name.err")"
}

# The locked server takes its keys from a configuration file.
printf '# a locked server with one seat\npassword = right\nslots=1\ntracks = %s\n' "$work/straight" > "$work/locked.cfg"
start_server locked --config "$work/locked.cfg"
grep -q "1 slot, 1 track, password set" "$work/locked.log" || bad "configuration file not applied: $(cat "$work/locked.log")"
expect_refusal password "Wrong password" --password wrong
# The right password takes the only seat; the next client finds it full.
timeout 40 "$sim" join "127.0.0.1:$port" --controls "$work/plain.csv" --password right --max-minutes 0.3 \
    > /dev/null 2>&1 &
pids+=($!)
sleep 2
expect_refusal full "Server is full" --password right
kill "${pids[-1]}" "${pids[-2]}" 2>/dev/null

# A changed stock shape in the home folder never reaches the server.
mkdir -p "$work/home/quarrow"
cp "$build/data/front_wheel.shp" "$work/home/quarrow/front_wheel.shp"
echo "# changed" >> "$work/home/quarrow/front_wheel.shp"
expect_refusal shapes "Fixed file mismatch"
rm "$work/home/quarrow/front_wheel.shp"

# Bad options and files are refused before anything starts.
for args in "--slots 0" "--laps x" "--nosuch 1" "--config $work/none.cfg" "--tracks nosuch"; do
    timeout 20 "$server" --port "$next_port" --seconds 1 $args > /dev/null 2> "$work/opt.err"
    rc=$?
    [ $rc -eq 1 ] || [ $rc -eq 2 ] || bad "server $args: exit $rc"
    grep -q "quarrow-server: " "$work/opt.err" || bad "server $args: no message"
done

"$server" --help > "$work/help.out" 2>&1 || bad "server --help: exit $?"
grep -q "^usage: quarrow-server" "$work/help.out" || bad "server --help: no usage: $(cat "$work/help.out")"
"$server" --nosuch > /dev/null 2> "$work/opt.err"
grep -q "unknown option '--nosuch'" "$work/opt.err" || bad "server --nosuch: $(cat "$work/opt.err")"

# No server at all: the client says so when it gives up.
expect_refusal silent "no answer from the server 127.0.0.1:$port in 20 s"

exit $fail
