#!/usr/bin/env bash
# Builds Quarrow and runs every test: the normal build with warnings as
# errors, then the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, then each fuzz target for a bounded time.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$here/scripts/setup.sh" "$here/build" -DQUARROW_WERROR=ON
(cd "$here/build" && ctest --output-on-failure -j"$jobs")

if [ "${QUARROW_QUICK:-0}" != 1 ]; then
  "$here/scripts/setup.sh" "$here/build-asan" -DQUARROW_WERROR=ON -DQUARROW_SANITIZE=ON \
      -DQUARROW_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
  (cd "$here/build-asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      ctest --output-on-failure -j"$jobs" -LE "slow|gpu")

  QUARROW_BUILD_TARGET=fuzz_all "$here/scripts/setup.sh" "$here/build-fuzz" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DQUARROW_FUZZ=ON -DQUARROW_BENCH=OFF
  "$here/scripts/fuzz.sh" "$here/build-fuzz" "${QUARROW_FUZZ_SECONDS:-30}"
fi
