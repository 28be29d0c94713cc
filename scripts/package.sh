#!/usr/bin/env bash
# Builds a release tree (Qt program included, no tests) and makes the Debian package
# stickmend_VERSION_ARCH.deb with CPack in the folder given (default: the current one).
# usage: scripts/package.sh [OUTPUT_DIR]
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-.}" && cd "${1:-.}" && pwd)
build="$source_dir/build-package"
cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DSTICKMEND_GUI=ON -DSTICKMEND_TESTS=OFF -DSTICKMEND_SANITIZE=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"
ls "$out"/stickmend_*.deb
