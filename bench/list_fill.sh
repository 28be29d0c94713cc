#!/bin/bash
# Times filling and sorting a 10,000-entry folder in the main window's file list (offscreen).
# Builds in Release (build-bench/) with the Qt program and the benchmarks.
#   bench/list_fill.sh            environment: BENCH_ENTRIES (default 10000)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-bench"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSTICKMEND_TESTS=OFF \
    -DSTICKMEND_GUI=ON -DSTICKMEND_BENCH=ON >/dev/null
cmake --build "$BUILD" -j2 --target bench_list_fill >/dev/null
QT_QPA_PLATFORM=offscreen "$BUILD/bench/bench_list_fill"
