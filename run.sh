#!/usr/bin/env bash
# Sets up and builds Stickmend, then opens the program `stickmend` on the bundled demo volume
# when a display is available (DISPLAY or WAYLAND_DISPLAY set); without one it runs the
# command-line front end on the demo volume and says how to open the program.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTICKMEND_TESTS=OFF -DSTICKMEND_GUI=ON >/dev/null
cmake --build build -j2
[ -f demo.img ] || scripts/make-demo.sh demo.img

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    echo "== opening stickmend on demo.img (File > Open Drive, then pick the demo volume)"
    exec build/browser/stickmend "$PWD/demo.img"
fi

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
echo
echo "No display here (DISPLAY and WAYLAND_DISPLAY are unset), so the command-line front end ran."
echo "To open the program itself, run ./run.sh in a desktop session, or:"
echo "    build/browser/stickmend demo.img"
echo "(over SSH: ssh -X, or xvfb-run -a build/browser/stickmend demo.img for a virtual screen)"
