#!/bin/bash
# Configuring and building again with nothing changed, as every start of
# scripts/play.sh does, compiles, links and generates nothing.
# Usage: rebuild_nothing.sh BUILD_FOLDER
set -u
build=$(cd "${1:?build folder}" && pwd)
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$source_dir" ] || { echo "rebuild_nothing: FAIL: $build has no CMake cache"; exit 1; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE="$build_type" > /dev/null || exit 1
# A dry run: what the build would do is listed, nothing is done, so a tree
# left unbuilt is reported rather than rebuilt under the other tests' feet.
cmake --build "$build" -- -n > "$out" 2>&1 || { echo "rebuild_nothing: FAIL: the build failed"; tail -20 "$out"; exit 1; }
steps=$(grep -E 'Building |Linking |Generating the stock data' "$out" | sed 's/.*\(Building\|Linking\|Generating\)/\1/')
if [ -n "$steps" ]; then
    echo "rebuild_nothing: FAIL: a build with nothing changed did work:"
    printf '%s\n' "$steps" | head -20
    exit 1
fi
echo "rebuild_nothing: ok"
