# Shared pieces of the bench scripts; sourced after ROOT is set.

# Exits with status 2, naming the first of the given programs that is not found.
require_tools() {
    local Tool
    for Tool in "$@"; do
        command -v "$Tool" >/dev/null || { echo "missing: $Tool" >&2; exit 2; }
    done
}

# Sets CLI to the stickmend-cli to time: $STICKMEND_CLI, else one built in Release in
# $ROOT/build-bench.
find_bench_cli() {
    CLI=${STICKMEND_CLI:-}
    if [ -z "$CLI" ]; then
        cmake -S "$ROOT" -B "$ROOT/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSTICKMEND_TESTS=OFF >/dev/null
        cmake --build "$ROOT/build-bench" -j1 --target stickmend-cli >/dev/null
        CLI="$ROOT/build-bench/cli/stickmend-cli"
    fi
}
