#!/bin/bash
# Thumbnails of a folder of 1,000 photos in the big-icon view (offscreen): the time until the
# items in sight show their thumbnails, and the longest pause of the window's event loop
# meanwhile (a 2 ms timer probe). Builds in Release (build-bench/) with the Qt program and
# the benchmarks.
#   bench/thumbnails.sh           environment: BENCH_PHOTOS (default 1000)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-bench"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSTICKMEND_TESTS=OFF \
    -DSTICKMEND_GUI=ON -DSTICKMEND_BENCH=ON >/dev/null
cmake --build "$BUILD" -j2 --target bench_thumbnails >/dev/null
QT_QPA_PLATFORM=offscreen "$BUILD/bench/bench_thumbnails"
