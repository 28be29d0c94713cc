#!/usr/bin/env bash
# Pictures of the program's windows on the demo volume, as a person sees them: runs
# `stickmend --screenshots` under Xvfb and writes the PNGs into docs/screenshots/.
#   scripts/screenshots.sh [BUILD_DIR]     (default: build, as ./run.sh makes it)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -x "$build/browser/stickmend" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTICKMEND_TESTS=OFF -DSTICKMEND_GUI=ON >/dev/null
    cmake --build "$build" -j2 --target stickmend
fi
[ -f demo.img ] || scripts/make-demo.sh demo.img
command -v xvfb-run >/dev/null || { echo "$0: xvfb-run is missing (apt-get install xvfb)" >&2; exit 1; }
mkdir -p docs/screenshots
# A copy of the demo formatted again, with another cluster size (8 KiB instead of 2 KiB, FAT12),
# for the picture of a lost-data scan: old files then start inside the new clusters.
# (Named plainly: the status bar shows the file's name in the picture.)
scratch=$(mktemp -d)
formatted=$scratch/formatted.img
cp demo.img "$formatted"
PATH=$PATH:/usr/sbin:/sbin mkfs.fat -F 12 -s 16 -n NEWCARD --invariant "$formatted" >/dev/null
# A fresh settings folder: the pictures show the default settings, not the user's.
config=$(mktemp -d)
trap 'rm -rf "$config" "$scratch"' EXIT
# (A sanitizer build would report the desktop libraries' own allocations at exit.)
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0} XDG_CONFIG_HOME=$config QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 \
    xvfb-run -a -s "-screen 0 1280x900x24 -dpi 96" \
    "$build/browser/stickmend" --screenshots docs/screenshots "$PWD/demo.img" "$formatted"
# The program under a Chinese locale (its zh_CN translation; fonts-noto-cjk draws the
# characters): only the read-error prompt, as read-error-zh_CN.png.
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0} XDG_CONFIG_HOME=$config QT_QPA_PLATFORM=xcb \
    LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 LANGUAGE=zh_CN \
    xvfb-run -a -s "-screen 0 1280x900x24 -dpi 96" \
    "$build/browser/stickmend" --screenshots docs/screenshots "$PWD/demo.img" "$formatted"
ls -1 docs/screenshots/*.png
# The dialogs and the Stickcopy window after an image run are pictured by the window tests,
# when a test build is there (./test.sh makes build-test).
# They run with an empty home folder /home/ann of their own (a private mount namespace: the
# real /home stays as it is, and nothing is written there), so the pictures show a person's
# paths (the Stickcopy image file, the folder chooser's start) rather than this machine's.
# (A checkout under /home/ann itself would be hidden: run from elsewhere then.)
example_home() {
    local userns=
    [ "$(id -u)" = 0 ] || userns=--map-root-user
    if ! unshare --mount $userns true 2>/dev/null; then
        echo "(no private mount namespace here: the pictures show the test's temporary paths)" >&2
        "$@"
        return
    fi
    unshare --mount $userns bash -euc '
        real=$(mktemp -d)
        mount --rbind /home "$real"
        mount -t tmpfs -o mode=755 tmpfs /home
        # Only the home folder that holds this checkout comes back (the pictures need it).
        case $PWD/ in /home/*/*)
            user=${PWD#/home/}; user=${user%%/*}
            if [ "$user" != ann ]; then mkdir "/home/$user"; mount --rbind "$real/$user" "/home/$user"; fi ;;
        esac
        mkdir -p /home/ann
        exec env HOME=/home/ann STICKMEND_SCREENSHOT_HOME=/home/ann "$@"' example-home "$@"
}
tests=${STICKMEND_TEST_BUILD:-build-test}/tests/test_browser
if [ -x "$tests" ]; then
    STICKMEND_SCREENSHOT_DIR=$PWD/docs/screenshots XDG_CONFIG_HOME=$config QT_QPA_PLATFORM=xcb \
        ASAN_OPTIONS=detect_leaks=0 LC_ALL=C.UTF-8 \
        example_home xvfb-run -a -s "-screen 0 1280x900x24 -dpi 96" "$(realpath "$tests")" --gtest_filter='*Screenshots.*' >/dev/null
    ls -1 docs/screenshots/*.png
else
    echo "(no $tests: the dialog and Stickcopy pictures need ./test.sh's build first)"
fi
