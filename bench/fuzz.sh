#!/usr/bin/env bash
# Builds the libFuzzer harnesses and runs each for SECONDS (default 600) on both cores.
#
#   bench/fuzz.sh [SECONDS] [HARNESS...]
#
# Runs at the lowest priority (nice 19) in fork mode with two workers, going on after a
# finding; -timeout=10 and -malloc_limit_mb=512 make a hang or a memory hog a finding too.
# The process as a whole may grow to 2 GiB (-rss_limit_mb=2048): libFuzzer keeps its corpus
# in memory, and a few hundred volumes of 2 MiB passed 512 MiB without any fault of ours.
# Working corpora grow in build-fuzz/corpus/<harness> (seeded from fuzz/corpus, the larger
# volumes of fuzz/make-seeds.sh --large and the kept findings in tests/fixtures/fuzz);
# findings (crash-*, timeout-*, oom-*, leak-*) are kept in build-fuzz/findings/<harness>.
# Prints each harness's executions and findings and appends them to bench/fuzz-runs.tsv.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-600}
shift || true
HARNESSES=("$@")
[[ ${#HARNESSES[@]} -eq 0 ]] && HARNESSES=(volume recovery scan partitions signatures settings exfat)
CORES=2
BUILD=build-fuzz
RECORD=bench/fuzz-runs.tsv

export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=1
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSTICKMEND_FUZZ=ON -DSTICKMEND_TESTS=OFF >/dev/null
nice -n 19 cmake --build "$BUILD" -j"$CORES" --target $(printf 'fuzz_%s ' "${HARNESSES[@]}") >/dev/null

if [[ ! -d $BUILD/seeds ]]; then
  fuzz/make-seeds.sh "$BUILD/seeds" --large >/dev/null
fi
[[ -f $RECORD ]] || printf 'date\tharness\tseconds\tcores\texecutions\tfindings\tcommit\n' > "$RECORD"
COMMIT=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)

# A small quarantine: a 2 MiB volume copied a few times per input would otherwise hold
# hundreds of MiB of freed memory and run into the RSS limit without any fault.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=32}
printf '%-11s %12s %9s  %s\n' harness executions findings "kept in"
for h in "${HARNESSES[@]}"; do
  corpus=$BUILD/corpus/$h findings=$BUILD/findings/$h log=$BUILD/fuzz-$h.log
  mkdir -p "$corpus" "$findings"
  for d in fuzz/corpus/$h "$BUILD/seeds/$h" tests/fixtures/fuzz/$h; do
    [[ -d $d ]] && cp -n "$d"/* "$corpus"/ 2>/dev/null || true
  done
  before=$(ls "$findings" | wc -l)
  max_len=()
  case $h in volume|recovery|scan|partitions|exfat) max_len=(-max_len=2200000) ;; esac
  nice -n 19 "$BUILD/fuzz/fuzz_$h" "$corpus" -dict=fuzz/fat.dict "${max_len[@]}" \
    -fork=$CORES -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -timeout=10 -malloc_limit_mb=512 -rss_limit_mb=2048 -max_total_time="$SECONDS_EACH" -print_final_stats=1 \
    -artifact_prefix="$findings/" >"$log" 2>&1 || true
  execs=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#')
  execs=${execs:-0}
  found=$(( $(ls "$findings" | wc -l) - before ))
  printf '%-11s %12s %9s  %s\n' "$h" "$execs" "$found" "$findings"
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$(date -u +%F)" "$h" "$SECONDS_EACH" "$CORES" "$execs" "$found" "$COMMIT" >> "$RECORD"
done
