#!/usr/bin/env bash
# Sets up, builds and runs Stickmend's command-line front end on the bundled demo volume.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTICKMEND_TESTS=OFF -DSTICKMEND_GUI=ON >/dev/null
cmake --build build -j2
[ -f demo.img ] || scripts/make-demo.sh demo.img
cli=build/cli/stickmend-cli
echo "== stickmend-cli info demo.img"
"$cli" info demo.img
if "$cli" ls demo.img --deleted -r >/dev/null 2>&1; then
    echo "== stickmend-cli ls demo.img --deleted -r"
    "$cli" ls demo.img --deleted -r
    out=$(mktemp -d)
    if "$cli" save demo.img --deleted --to "$out" --quiet >/dev/null 2>&1; then
        echo "== recovered into $out"
        find "$out" -type f | sort
    fi
fi
