#!/bin/bash
# exFAT listing and scanning against The Sleuth Kit and dd.
#
# Builds an exFAT card image of BENCH_MIB MiB (default 2048) with mkfs.exfat, fills it
# through exfat-fuse on a loop device with a generated tree (folders of photos-sized files,
# long and CJK names), deletes a tenth of the files, and times, warm from the page cache:
#   ls -r, ls --deleted -r       against  fls -r -f exfat (TSK lists live and deleted at once)
#   scan of the whole volume     against  dd bs=4M of the image to /dev/null
#   scan after mkfs.exfat formatted the card again (quick format, other cluster size)
# Every stickmend run is also made on a card a quarter of the size with the same layout, so
# that the peak memory of both can be compared: it should not grow with the volume.
# Prints seconds and peak KiB (/usr/bin/time -v) per run.
#
# stickmend-cli is timed when it opens exFAT volumes, else the engine through bench_exfat
# (bench/exfat_walk.cpp: the same walk and scan, one path a line); the output says which.
#
# usage: bench/exfat.sh [WORKDIR]     (default /tmp/stickmend-exfat; needs 2.5 x BENCH_MIB)
# Needs root (loop device, FUSE), exfatprogs, exfat-fuse, sleuthkit.
# environment: STICKMEND_CLI=path times that binary instead of a Release build;
#              BENCH_MIB (card size), BENCH_FILES (files on the large card, default 3000).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/bench/lib.sh"
WORK=${1:-/tmp/stickmend-exfat}
MIB=${BENCH_MIB:-2048}
FILES=${BENCH_FILES:-3000}
require_tools mkfs.exfat mount.exfat-fuse losetup fls dd /usr/bin/time python3
[ "$(id -u)" = 0 ] || { echo "bench/exfat.sh needs root (loop device and FUSE)" >&2; exit 2; }
find_bench_cli
cmake -S "$ROOT" -B "$ROOT/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSTICKMEND_TESTS=OFF \
    -DSTICKMEND_BENCH=ON >/dev/null
cmake --build "$ROOT/build-bench" -j2 --target bench_exfat >/dev/null
ENGINE="$ROOT/build-bench/bench/bench_exfat"

rm -rf "$WORK"
mkdir -p "$WORK/mnt"
[ "${BENCH_KEEP:-0}" = 1 ] || trap 'umount "$WORK/mnt" 2>/dev/null || true; rm -rf "$WORK"' EXIT

# Runs a command under /usr/bin/time -v; prints "seconds peak_kib". Output goes to $WORK/out.
measure() {
    local Log="$WORK/time.log"
    /usr/bin/time -v -o "$Log" "$@" >"$WORK/out" 2>"$WORK/err" || true
    local Wall Rss
    Wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$Log")
    Rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$Log")
    python3 -c "import sys; p=sys.argv[1].split(':'); s=sum(float(x)*60**i for i,x in enumerate(reversed(p))); print('%.3f %s' % (s, sys.argv[2]))" "$Wall" "$Rss"
}

# make_card IMAGE MIB FILES: formats, fills and deletes through the real driver.
make_card() {
    local Img=$1 Mib=$2 Files=$3 Loop
    rm -f "$Img"
    truncate -s "${Mib}M" "$Img"
    mkfs.exfat -L CARD "$Img" >/dev/null
    Loop=$(losetup --find --show "$Img")
    mount.exfat-fuse "$Loop" "$WORK/mnt" >/dev/null
    python3 - "$WORK/mnt" "$Files" "$(( Mib * 7 / 10 ))" <<'EOF'
import os, random, sys, zlib
root, files, mib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
random.seed(1)
total = mib * 1024 * 1024
raw = [random.paretovariate(1.5) for _ in range(files)]
scale = total / sum(raw)
block = os.urandom(8 * 1024 * 1024)
for i, r in enumerate(raw):
    size = max(0, min(int(r * scale), 48 * 1024 * 1024))
    d = os.path.join(root, "DCIM", "%03dCANON" % (100 + i % 30)) if i % 5 else os.path.join(root, "写真 %02d" % (i % 8), "Holiday pictures of the summer")
    os.makedirs(d, exist_ok=True)
    name = ("IMG_%04d.JPG" % i) if i % 5 else ("旅行の写真 number %05d, edited.jpg" % i)
    with open(os.path.join(d, name), "wb") as f:
        f.write(b"\xFF\xD8\xFF\xE1")
        off = (i * 4099) % len(block)
        size = max(0, size - 4)
        while size > 0:
            n = min(size, len(block) - off)
            f.write(block[off:off + n])
            size -= n
            off = 0
# A tenth of the files deleted, as a camera's or a user's deletes leave them.
for dirpath, _, names in sorted(os.walk(root)):
    for n in sorted(names):
        if zlib.crc32(n.encode()) % 10 == 0:
            os.remove(os.path.join(dirpath, n))
EOF
    umount "$WORK/mnt"
    losetup -d "$Loop"
}

BIG=$WORK/card.img
SMALL=$WORK/quarter.img
echo "== filling a $MIB MiB exFAT card with $FILES files through exfat-fuse"
make_card "$BIG" "$MIB" "$FILES"
echo "== and one of $(( MIB / 4 )) MiB with $(( FILES / 4 )) files"
make_card "$SMALL" $(( MIB / 4 )) $(( FILES / 4 ))

row() { printf '%-38s %10s %12s\n' "$@"; }
run() { # LABEL IMAGE COMMAND...
    local Label=$1 Img=$2; shift 2
    cat "$Img" >/dev/null
    local R
    R=$(measure "$@")
    row "$Label" $R
}

# stickmend's listing and scan: the CLI when it opens exFAT, else the engine alone.
if "$CLI" ls "$SMALL" >/dev/null 2>&1; then
    LS=("$CLI" ls -r); DELETED=("$CLI" ls --deleted -r); SCAN=("$CLI" scan --quiet); WHO="stickmend-cli"
else
    LS=("$ENGINE" ls); DELETED=("$ENGINE" deleted); SCAN=("$ENGINE" scan); WHO="bench_exfat"
fi
echo "== timing $WHO"

for Img in "$BIG" "$SMALL"; do
    Bytes=$(stat -c %s "$Img")
    echo
    echo "== $(basename "$Img"): $((Bytes >> 20)) MiB, $(fls -r -f exfat "$Img" | grep -c 'r/r [0-9]') live files, $(fls -r -f exfat "$Img" | grep -c 'r/r \*') deleted (fls)"
    row run seconds "peak KiB"
    run "dd bs=4M" "$Img" dd if="$Img" of=/dev/null bs=4M
    run "fls -r -f exfat" "$Img" fls -r -f exfat "$Img"
    run "stickmend ls -r" "$Img" "${LS[@]}" "$Img"
    echo "   ($(wc -l <"$WORK/out") lines)"
    run "stickmend ls --deleted -r" "$Img" "${DELETED[@]}" "$Img"
    echo "   ($(wc -l <"$WORK/out") lines)"
    run "stickmend scan" "$Img" "${SCAN[@]}" "$Img"
    echo "   ($(wc -l <"$WORK/out") lines)"
done

echo
echo "== $(basename "$BIG") formatted again (mkfs.exfat, 4 KiB clusters)"
mkfs.exfat -c 4K "$BIG" >/dev/null
row run seconds "peak KiB"
run "dd bs=4M" "$BIG" dd if="$BIG" of=/dev/null bs=4M
run "stickmend scan (formatted)" "$BIG" "${SCAN[@]}" "$BIG"
echo "   ($(wc -l <"$WORK/out") lines) $(cat "$WORK/err")"
