#!/bin/bash
# Benchmark of saving and scanning on a FAT32 image of at least 1 GiB holding thousands of
# files. Builds stickmend-cli in Release (build-bench/), generates a source tree, copies it
# into an image with mtools, then times in one run:
#   save of every file      against  cp -r of the same source tree
#   scan of the whole volume against  cat IMAGE >/dev/null
#   ls -r of the whole volume
#   scan of the same volume after mkfs.fat formatted it again (every cluster is lost data
#        and examined) against cat IMAGE >/dev/null
# and prints the ratios and the peak memory (/usr/bin/time -v). Everything is read warm
# (from the page cache) on both sides, so the figures compare the work, not the disk.
#
# usage: bench/run.sh [WORKDIR]     (default: /tmp/stickmend-bench; needs about 4 GiB)
# environment: BENCH_FILES (default 4000), BENCH_MIB (total data, default 1100),
#              BENCH_KEEP=1 keeps WORKDIR.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
WORK=${1:-/tmp/stickmend-bench}
FILES=${BENCH_FILES:-4000}
MIB=${BENCH_MIB:-1100}
BUILD="$ROOT/build-bench"
CLI="$BUILD/cli/stickmend-cli"

for Tool in mkfs.fat mcopy /usr/bin/time python3 cmake ninja; do
    command -v "$Tool" >/dev/null || { echo "missing: $Tool" >&2; exit 2; }
done

echo "== building stickmend-cli (Release) in $BUILD"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSTICKMEND_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j1 --target stickmend-cli >/dev/null

rm -rf "$WORK"
mkdir -p "$WORK"
[ "${BENCH_KEEP:-0}" = 1 ] || trap 'rm -rf "$WORK"' EXIT
SRC="$WORK/src"
IMG="$WORK/volume.img"

echo "== generating $FILES files, about $MIB MiB, in $SRC"
python3 - "$SRC" "$FILES" "$MIB" <<'EOF'
import os, random, sys
root, files, mib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
random.seed(1)
total = mib * 1024 * 1024
# Sizes from a few bytes to a few MiB, scaled so that they add up to the total.
raw = [random.paretovariate(1.2) for _ in range(files)]
scale = total / sum(raw)
block = os.urandom(8 * 1024 * 1024)
for i, r in enumerate(raw):
    size = max(0, min(int(r * scale), 64 * 1024 * 1024))
    d = os.path.join(root, "Folder %02d" % (i % 40), "Sub %d" % (i % 7))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "file %05d.bin" % i), "wb") as f:
        off = (i * 4099) % len(block)
        while size > 0:
            n = min(size, len(block) - off)
            f.write(block[off:off + n])
            size -= n
            off = 0
EOF
DATA_BYTES=$(du -sb "$SRC" | cut -f1)

IMG_MIB=$(( MIB * 13 / 10 + 64 ))
echo "== formatting a FAT32 image of $IMG_MIB MiB and copying the tree in (mtools)"
mkfs.fat -F 32 -C "$IMG" $(( IMG_MIB * 1024 )) >/dev/null
(cd "$SRC" && MTOOLS_SKIP_CHECK=1 mcopy -s -i "$IMG" ./* ::/)
sync

# Runs a command under /usr/bin/time -v; prints "seconds peak_kib".
measure() {
    local Log="$WORK/time.log"
    /usr/bin/time -v -o "$Log" "$@" >/dev/null
    local Wall Rss
    Wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$Log")
    Rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$Log")
    python3 -c "import sys; p=sys.argv[1].split(':'); s=sum(float(x)*60**i for i,x in enumerate(reversed(p))); print('%.3f %s' % (s, sys.argv[2]))" "$Wall" "$Rss"
}

warm() { cat "$IMG" >/dev/null; find "$SRC" -type f -exec cat {} + >/dev/null; }

echo "== timing (warm page cache)"
warm
read CP_S CP_KIB < <(measure cp -r "$SRC" "$WORK/copy-cp")
sync
rm -rf "$WORK/copy-cp"
warm
read SAVE_S SAVE_KIB < <(measure "$CLI" save "$IMG" --to "$WORK/copy-save" --quiet)
sync
SAVED_OK=yes
diff -r "$SRC" "$WORK/copy-save" >"$WORK/diff.log" 2>&1 || { SAVED_OK=NO; head -5 "$WORK/diff.log" >&2; }
rm -rf "$WORK/copy-save"
warm
read CAT_S CAT_KIB < <(measure cat "$IMG")
SCAN_STATUS=ok
read SCAN_S SCAN_KIB < <(measure "$CLI" scan "$IMG" --quiet) || SCAN_STATUS=failed
read LS_S LS_KIB < <(measure "$CLI" ls "$IMG" -r) || LS_S=failed

CLUSTERS=$("$CLI" info "$IMG" 2>/dev/null | awk -F': *' 'tolower($1) ~ /cluster count/ {print $2; exit}' || true)

# The same image formatted again: the old data stays in the clusters, no directory reaches it,
# so the scan's third pass examines every cluster (the scan's heaviest case).
mkfs.fat -F 32 "$IMG" >/dev/null
warm
FMT_STATUS=ok
read FMT_S FMT_KIB < <(measure "$CLI" scan "$IMG" --quiet) || FMT_STATUS=failed

ratio() { python3 -c "import sys; print('%.2f' % (float(sys.argv[1]) / float(sys.argv[2])))" "$1" "$2"; }

echo
echo "volume: $IMG_MIB MiB FAT32, $FILES files, $DATA_BYTES bytes of data, clusters: ${CLUSTERS:-?}"
printf '%-28s %9s %12s\n' "run" "seconds" "peak KiB"
printf '%-28s %9s %12s\n' "cp -r (source tree)" "$CP_S" "$CP_KIB"
printf '%-28s %9s %12s\n' "save (every file)" "$SAVE_S" "$SAVE_KIB"
printf '%-28s %9s %12s\n' "cat image >/dev/null" "$CAT_S" "$CAT_KIB"
printf '%-28s %9s %12s\n' "scan (whole volume)" "${SCAN_S:-failed}" "${SCAN_KIB:--}"
printf '%-28s %9s %12s\n' "ls -r" "${LS_S:-failed}" "${LS_KIB:--}"
printf '%-28s %9s %12s\n' "scan (reformatted volume)" "${FMT_S:-failed}" "${FMT_KIB:--}"
echo
echo "save / cp -r:  $(ratio "$SAVE_S" "$CP_S")   (target <= 1.10); saved tree identical: $SAVED_OK"
if [ "$SCAN_STATUS" = ok ]; then
    echo "scan / cat:    $(ratio "$SCAN_S" "$CAT_S")   (target <= 4.00)"
fi
if [ "$FMT_STATUS" = ok ]; then
    echo "reformatted scan / cat: $(ratio "$FMT_S" "$CAT_S")"
fi
