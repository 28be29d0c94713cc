#!/bin/bash
# What finding the ends of found files costs the lost-data scan, on a 1.5 GiB volume filled by
# mtools with photos (whole JPEG structures with thumbnails, 0.2 to 4 MiB, so that some are
# longer than LostDefaultSize), PNG and GIF pictures, PDFs, zips, MP3s and other files, then
# formatted again by mkfs.fat. Two layouts of the same files:
#   folders: FAT32, the files in folders as cameras keep them; the folders' clusters survive
#            the format and the scan finds them as lost folders (with their files);
#   root:    FAT16 (32 KiB clusters, 1024 root entries), every file in the fixed root
#            directory, which the format clears: every file is found by its signature only.
# `stickmend-cli scan` is timed with the end search (default) and without it (--no-sizes),
# best of RUNS runs each, warm page cache. Prints both times, their ratio (goal: at most
# 1.25), and what each run listed at the top of the lost view: lost files, files with a size
# of their own, how many of those sizes are right, and how many files were on the volume.
#
# usage: bench/file-sizes.sh [WORKDIR]   (default /tmp/stickmend-sizes; needs about 4.5 GiB)
# environment: STICKMEND_CLI (a built stickmend-cli; default: build one in Release in
#              build-bench/), RUNS (3), MIB (data to copy, default 1300), KEEP=1 keeps WORKDIR.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/bench/lib.sh"
WORK=${1:-/tmp/stickmend-sizes}
RUNS=${RUNS:-3}
MIB=${MIB:-1300}

require_tools mkfs.fat mcopy mshowfat python3
find_bench_cli

rm -rf "$WORK"
mkdir -p "$WORK/src"
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$WORK"' EXIT
RESULTS=()
export MTOOLS_SKIP_CHECK=1

echo "== generating about $MIB MiB of files"
python3 - "$WORK/src" "$MIB" <<'PY'
import os, random, struct, sys, zipfile, zlib
root, mib = sys.argv[1], int(sys.argv[2])
random.seed(15)
total = mib * 1024 * 1024

def seg(code, body):
    return b"\xff" + bytes([code]) + struct.pack(">H", len(body) + 2) + body

def jpeg(entropy, thumb=True):
    j = b"\xff\xd8" + seg(0xE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00")
    if thumb:
        j += seg(0xE1, b"Exif\x00\x00" + os.urandom(200) + jpeg(6000, False))
    j += seg(0xDB, b"\x00" + bytes(range(1, 65)))
    j += seg(0xC0, b"\x08\x0b\x40\x0f\xc0\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01")
    j += seg(0xC4, b"\x00" + bytes([0, 1, 5, 1, 1, 1, 1, 1, 1] + [0] * 7) + bytes(range(12)))
    j += seg(0xDA, b"\x03\x01\x00\x02\x11\x03\x11\x00\x3f\x00")
    return j + os.urandom(entropy).replace(b"\xff", b"\xff\x00") + b"\xff\xd9"

def chunk(t, d):
    return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))

def png(n):
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 800, 600, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", os.urandom(n)) + chunk(b"IEND", b""))

def gif(n):
    g = b"GIF89a" + struct.pack("<HH", 320, 200) + b"\xf7\x00\x00" + os.urandom(768)
    g += b"\x2c" + struct.pack("<HHHH", 0, 0, 320, 200) + b"\x00\x08"
    data = os.urandom(n)
    for i in range(0, len(data), 255):
        b = data[i:i + 255]
        g += bytes([len(b)]) + b
    return g + b"\x00\x3b"

def pdf(n):
    body = b"%PDF-1.5\n1 0 obj\n<< /Type /Catalog >>\nendobj\n2 0 obj\n<< /Length " + str(n).encode() + b" >>\nstream\n"
    return body + os.urandom(n) + b"\nendstream\nendobj\nxref\n0 1\ntrailer\n<< /Root 1 0 R >>\nstartxref\n9\n%%EOF\n"

def mp3(frames):
    tag = b"ID3\x03\x00\x00\x00\x00\x00\x40" + bytes(64)
    return tag + b"".join(b"\xff\xfb\x90\x64" + os.urandom(413) for _ in range(frames)) + b"TAG" + bytes(125)

written, n = 0, 0
while written < total:
    n += 1
    kind = random.random()
    folder = os.path.join(root, "DCIM" if kind < 0.6 else "Files", "%03d" % (n // 100))
    os.makedirs(folder, exist_ok=True)
    if kind < 0.6:
        name, data = "I%07d.JPG" % n, jpeg(random.randint(200_000, 4_000_000))
    elif kind < 0.67:
        name, data = "P%07d.PNG" % n, png(random.randint(20_000, 2_000_000))
    elif kind < 0.7:
        name, data = "G%07d.GIF" % n, gif(random.randint(5_000, 500_000))
    elif kind < 0.77:
        name, data = "D%07d.PDF" % n, pdf(random.randint(10_000, 1_500_000))
    elif kind < 0.82:
        path = os.path.join(folder, "Z%07d.ZIP" % n)
        with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
            for k in range(random.randint(1, 5)):
                z.writestr("member%d.bin" % k, os.urandom(random.randint(1_000, 300_000)))
        written += os.path.getsize(path)
        continue
    elif kind < 0.9:
        name, data = "S%07d.MP3" % n, mp3(random.randint(200, 3000))
    else:
        name, data = "B%07d.BIN" % n, os.urandom(random.randint(1_000, 1_000_000))
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
    written += len(data)
print("%d files, %d bytes" % (n, written))
PY

# The true size of the file at each first cluster of an image.
truth() {
    python3 - "$1" "$WORK/src" "$2" <<'PY'
import os, re, subprocess, sys
img, src, flat = sys.argv[1], sys.argv[2], sys.argv[3] == "root"
for d, _, files in os.walk(src):
    for f in files:
        rel = f if flat else os.path.relpath(os.path.join(d, f), src)
        out = subprocess.run(["mshowfat", "-i", img, "::/" + rel], capture_output=True, text=True).stdout
        m = re.search(r"<(\d+)", out)
        if m:
            print(m.group(1), os.path.getsize(os.path.join(d, f)))
PY
}

best() { # best wall time of RUNS scans of IMAGE with the given option; the listing goes to OUT
    local Img=$1 Opt=$2 Out=$3 Best=""
    cat "$Img" >/dev/null
    for ((R = 0; R < RUNS; R++)); do
        local T0 T1
        T0=$(date +%s.%N)
        "$CLI" scan "$Img" --quiet --json $Opt >"$Out"
        T1=$(date +%s.%N)
        Best=$(python3 -c "import sys; t=float(sys.argv[2])-float(sys.argv[1]); b=sys.argv[3]; print('%.3f' % (t if not b or t < float(b) else float(b)))" "$T0" "$T1" "$Best")
    done
    echo "$Best"
}

summary() {
    python3 - "$1" "$2" <<'PY'
import json, sys
truth = dict(tuple(map(int, l.split())) for l in open(sys.argv[2]))
files = exact = right = 0
for line in open(sys.argv[1]):
    e = json.loads(line)
    if e.get("kind") != "lost" or e.get("dir"):
        continue
    files += 1
    if e["size"] != 1474560:
        exact += 1
        right += truth.get(e["first_cluster"]) == e["size"]
print("%d lost files, %d sized, %d right (%d files on the volume)" % (files, exact, right, len(truth)))
PY
}

for LAYOUT in folders root; do
    IMG="$WORK/$LAYOUT.img"
    echo "== $LAYOUT: copying the files onto a 1.5 GiB image (mtools), formatting it again (mkfs.fat)"
    if [ "$LAYOUT" = folders ]; then
        FORMAT=(-F 32)
        mkfs.fat "${FORMAT[@]}" -C "$IMG" $((1536 * 1024)) >/dev/null
        (cd "$WORK/src" && mcopy -s -i "$IMG" ./* ::/)
    else
        FORMAT=(-F 16 -s 64 -r 1024)
        mkfs.fat "${FORMAT[@]}" -C "$IMG" $((1536 * 1024)) >/dev/null
        find "$WORK/src" -type f -print0 | xargs -0 -n 200 sh -c 'mcopy -i "$0" "$@" ::/' "$IMG"
    fi
    truth "$IMG" "$LAYOUT" >"$WORK/$LAYOUT.truth"
    mkfs.fat "${FORMAT[@]}" "$IMG" >/dev/null
    WITH=$(best "$IMG" "" "$WORK/$LAYOUT.with.json")
    WITHOUT=$(best "$IMG" "--no-sizes" "$WORK/$LAYOUT.without.json")
    RESULTS+=("$(printf '%-8s %-14s %8s  %s' "$LAYOUT" "end search" "$WITH" "$(summary "$WORK/$LAYOUT.with.json" "$WORK/$LAYOUT.truth")")")
    RESULTS+=("$(printf '%-8s %-14s %8s  %s' "$LAYOUT" "--no-sizes" "$WITHOUT" "$(summary "$WORK/$LAYOUT.without.json" "$WORK/$LAYOUT.truth")")")
    RESULTS+=("$(printf '%-8s ratio %.2f (goal <= 1.25)' "$LAYOUT" "$(python3 -c "import sys; print(float(sys.argv[1]) / float(sys.argv[2]))" "$WITH" "$WITHOUT")")")
    [ "${KEEP:-0}" = 1 ] || rm -f "$IMG"
done

echo
printf '%-8s %-14s %8s  %s\n' "layout" "scan" "seconds" "top of the lost view"
printf '%s\n' "${RESULTS[@]}"
