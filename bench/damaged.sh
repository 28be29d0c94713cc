#!/bin/bash
# Times ls -r, scan and save on two damaged sticks against their clean originals:
#   loop:     a 4 MiB FAT16 stick (mkfs.fat, one-sector clusters) whose folder DIR of 14 files
#             has a FAT entry naming its own cluster;
#   inflated: a 32 MiB FAT16 stick whose 32-bit total sector count was set to 0x7FFFFFFF
#             (536,870,870 clusters by the boot sector, 8190 by its FAT).
# A damaged stick should take about the time of its clean original and write as much.
#
# usage: bench/damaged.sh [WORKDIR]   (default: /tmp/stickmend-damaged)
# environment: STICKMEND_CLI=path uses that binary instead of building a Release one.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/bench/lib.sh"
WORK=${1:-/tmp/stickmend-damaged}
find_bench_cli
export MTOOLS_SKIP_CHECK=1 XDG_CONFIG_HOME=/nonexistent-stickmend-bench

rm -rf "$WORK"
mkdir -p "$WORK"
cd "$WORK"

mkfs.fat -C -F 16 -s 1 --invariant loop-clean.img 4096 >/dev/null
mmd -i loop-clean.img ::/DIR
for I in $(seq 1 14); do
    head -c 600 /dev/urandom >f.bin
    mcopy -i loop-clean.img f.bin "::/DIR/F$I.BIN"
done
cp loop-clean.img loop.img
python3 - loop.img <<'EOF'
import struct, sys
d = bytearray(open(sys.argv[1], 'rb').read())
res, nf = struct.unpack_from('<H', d, 14)[0], d[16]
fatsz = struct.unpack_from('<H', d, 22)[0]
root = (res + nf * fatsz) * 512
for i in range(512):
    e = d[root + 32 * i: root + 32 * i + 32]
    if e[:11] == b'DIR        ':
        c = struct.unpack_from('<H', e, 26)[0]
        for k in range(nf):
            struct.pack_into('<H', d, (res + k * fatsz) * 512 + 2 * c, c)
open(sys.argv[1], 'wb').write(d)
EOF

mkfs.fat -C -F 16 --invariant inflated-clean.img 32768 >/dev/null
mmd -i inflated-clean.img ::/DIR
for I in 1 2 3; do
    head -c 20000 /dev/urandom >r.bin
    mcopy -i inflated-clean.img r.bin "::/DIR/R$I.BIN"
done
cp inflated-clean.img inflated.img
printf '\xff\xff\xff\x7f' | dd of=inflated.img bs=1 seek=32 conv=notrunc status=none

# Prints "seconds output-bytes" of one command.
run() {
    local Start End
    Start=$(date +%s.%N)
    local Bytes
    Bytes=$("$CLI" "$@" --on-read-error ignore 2>/dev/null | wc -c)
    End=$(date +%s.%N)
    python3 -c "print('%7.3f s %9d bytes' % ($End - $Start, $Bytes))"
}
saved() { rm -rf out; mkdir out; "$CLI" save "$@" --to out --on-read-error ignore >/dev/null 2>&1 || true; du -sb out | cut -f1; }

for Pair in "loop-clean.img loop.img" "inflated-clean.img inflated.img"; do
    set -- $Pair
    for Img in "$1" "$2"; do
        echo "== $Img"
        echo "ls -r        $(run ls "$Img" -r)"
        echo "scan         $(run scan "$Img")"
        echo "scan --last  $(run scan "$Img" --last 100)"
        if [ "$Img" = "${Img#inflated}" ]; then
            echo "save         $(saved "$Img") bytes written"
        else
            echo "save --lost  $(saved "$Img" --lost) bytes written"
        fi
    done
done
