#!/bin/bash
# cmake --install into a fresh prefix: the programs, the stock data, the
# desktop entry and its icon land in their usual places, and an installed
# program finds the data with no variable set.
set -u
build=${1:?build folder}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
check() { # description, command...
    local what=$1; shift
    if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; fail=1; fi
}
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.out" 2>&1
check "install: exit 0" test $? = 0
check "install: the track tool in bin" test -x "$prefix/bin/quarrow-track"
check "install: the server in bin" test -x "$prefix/bin/quarrow-server"
if [ -x "$build/quarrow" ]; then
    check "install: the game in bin" test -x "$prefix/bin/quarrow"
fi
check "install: stock data" test -f "$prefix/share/quarrow/data/zzzz.saf"
check "install: desktop entry" grep -qx "Exec=quarrow" "$prefix/share/applications/quarrow.desktop"
check "install: icon" test -s "$prefix/share/icons/hicolor/128x128/apps/quarrow.png"
out=$(env -u KZ_HOME XDG_DATA_HOME="$work/home" "$prefix/bin/quarrow-track" check tracks/rabbithill 2>&1)
check "installed: data found without a variable" grep -q "^samples: " <<<"$out"
exit $fail
