#!/usr/bin/env bash
# Sets up, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup-deps.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSTICKMEND_SANITIZE=ON -DSTICKMEND_TESTS=ON -DSTICKMEND_GUI=ON >/dev/null
cmake --build build-test -j2
cd build-test
ctest --output-on-failure -j2 --timeout 300
