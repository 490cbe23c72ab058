# Sourced by the command-line tests of the game (not a test itself).
# require_game BUILD: sets `game` to the game in BUILD, or skips the test
# (exit 77) when it was not built.
require_game() {
    game="$1/quarrow"
    if [ ! -x "$game" ]; then
        echo "SKIP: $game was not built (configured with QUARROW_GAME=OFF)"
        exit 77
    fi
}
