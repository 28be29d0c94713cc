#!/bin/bash
# The volume search on damaged cards:
#   quick: a 32 GiB sparse card (FAT32 at sector 2048 over the whole card, partition table and
#          boot sector wiped): how many reads and bytes the quick search takes, and its time;
#   deep:  a 1 GiB card of random data with a FAT16 volume at an odd sector: the deep search
#          against `dd bs=4M` reading the same file (both with a warm page cache, so the
#          figures compare the search's own cost with a plain sequential read).
# BENCH_DEVICE=/dev/sdX runs the deep comparison on a real card (read only) instead.
#
# usage: bench/volume-search.sh [WORKDIR]   (default: /tmp/stickmend-volume-search)
# environment: STICKMEND_CLI=path uses that binary instead of building a Release one.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/bench/lib.sh"
WORK=${1:-/tmp/stickmend-volume-search}
find_bench_cli

rm -rf "$WORK"
mkdir -p "$WORK"
cd "$WORK"

seconds() { python3 -c "import sys; print('%.3f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$@"; }

# --- quick search on 32 GiB -------------------------------------------------------------
truncate -s 32G card32.img
SECTORS=$(( (32 << 30) / 512 - 2048 ))
mkfs.fat --offset=2048 -F 32 -s 64 -n CARD32 card32.img $(( SECTORS / 2 )) >/dev/null 2>&1
dd if=/dev/zero of=card32.img bs=512 count=1 conv=notrunc status=none            # table
dd if=/dev/zero of=card32.img bs=512 seek=2048 count=1 conv=notrunc status=none  # boot sector
Start=$(date +%s.%N)
Stats=$("$CLI" search-volumes card32.img -v --quiet 2>&1 >quick.out | grep '^search-volumes:' || true)
End=$(date +%s.%N)
echo "== quick search, 32 GiB sparse card ($(wc -l <quick.out) lines of output)"
cat quick.out
echo "$Stats"
echo "time: $(seconds "$Start" "$End") s"

# --- deep search against dd -------------------------------------------------------------
if [ -n "${BENCH_DEVICE:-}" ]; then
    SOURCE=$BENCH_DEVICE
else
    SOURCE=card1g.img
    head -c $((1 << 30)) /dev/urandom >"$SOURCE"
    mkfs.fat --offset=777777 -F 16 -n ODD "$SOURCE" 65536 >/dev/null 2>&1
fi
BYTES=$(blockdev --getsize64 "$SOURCE" 2>/dev/null || stat -c %s "$SOURCE")
cat "$SOURCE" >/dev/null # warm the page cache for both
Start=$(date +%s.%N)
dd if="$SOURCE" of=/dev/null bs=4M status=none
End=$(date +%s.%N)
Dd=$(seconds "$Start" "$End")
Start=$(date +%s.%N)
"$CLI" search-volumes "$SOURCE" --deep --quiet >deep.out 2>/dev/null || true
End=$(date +%s.%N)
Deep=$(seconds "$Start" "$End")
echo "== deep search, $SOURCE ($BYTES bytes)"
cat deep.out
python3 - "$BYTES" "$Dd" "$Deep" <<'PY'
import sys
b, dd, deep = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3])
mib = b / 1048576
print("dd bs=4M:     %7.3f s  %8.1f MiB/s" % (dd, mib / dd))
print("deep search:  %7.3f s  %8.1f MiB/s  (%.2f x the time of dd)" % (deep, mib / deep, deep / dd))
PY
