#!/bin/bash
# Full-size check of folders read as consecutive clusters after a format: a 2 GiB FAT32 image
# filled by mtools with 200 folders of 50 long-named files (made back to back, so that each
# folder's directory needs two clusters whose second lies behind its files' data), formatted
# again by mkfs.fat. Then `stickmend-cli save --lost` saves the lost view, and every saved
# entry is compared with what was on the volume: no entry may be one that was not there, and
# every file of each folder's first cluster must be there. Prints the counts and the time.
#
# usage: bench/formatted-folders.sh [WORKDIR]   (default /tmp/stickmend-formatted; ~2.1 GiB,
#        sparse). environment: FOLDERS (200), FILES (50), STICKMEND_CLI (a built
#        stickmend-cli; default: build one in Release in build-bench/), KEEP=1 keeps WORKDIR.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/bench/lib.sh"
WORK=${1:-/tmp/stickmend-formatted}
FOLDERS=${FOLDERS:-200}
FILES=${FILES:-50}

require_tools mkfs.fat mcopy mmd mshowfat python3
find_bench_cli

rm -rf "$WORK"
mkdir -p "$WORK/files"
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$WORK"' EXIT
IMG="$WORK/volume.img"
export MTOOLS_SKIP_CHECK=1

echo "== $FOLDERS folders of $FILES long-named files on a 2 GiB FAT32 image"
mkfs.fat -F 32 -C "$IMG" $((2 * 1024 * 1024)) >/dev/null
DIRS=()
for ((F = 1; F <= FOLDERS; F++)); do DIRS+=("::/Folder with a long name $F"); done
mmd -i "$IMG" "${DIRS[@]}"
for ((F = 1; F <= FOLDERS; F++)); do
    rm -f "$WORK/files/"*
    python3 - "$WORK/files" "$F" "$FILES" <<'PY'
import os, sys
d, f, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for k in range(1, n + 1):
    with open(os.path.join(d, "Photo number %d of folder %d.txt" % (k, f)), "w") as o:
        o.write(("folder %d file %d, plain text\n" % (f, k)) * (50 + k))
PY
    mcopy -i "$IMG" "$WORK/files/"* "::/Folder with a long name $F/"
done
# The folder each first cluster belongs to, and its files in directory order.
python3 - "$IMG" "$FOLDERS" >"$WORK/expected.txt" <<'PY'
import subprocess, sys, re
img, folders = sys.argv[1], int(sys.argv[2])
for f in range(1, folders + 1):
    name = "Folder with a long name %d" % f
    out = subprocess.run(["mshowfat", "-i", img, "::/" + name], capture_output=True, text=True).stdout
    first = re.search(r"<(\d+)", out).group(1)
    ls = subprocess.run(["mdir", "-b", "-i", img, "::/" + name], capture_output=True, text=True).stdout
    files = [l.rsplit("/", 1)[-1] for l in ls.splitlines() if l.strip()]
    print(first + "\t" + "\t".join(files))
PY
mkfs.fat -F 32 --invariant "$IMG" >/dev/null

echo "== save --lost of the formatted volume"
START=$(date +%s.%N)
"$CLI" save "$IMG" --lost --to "$WORK/out" --replace all --quiet --on-read-error abort || true
END=$(date +%s.%N)
python3 - "$WORK/expected.txt" "$WORK/out" "$START" "$END" <<'PY'
import os, sys
expected, out, start, end = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
real = {}
for line in open(expected):
    parts = line.rstrip("\n").split("\t")
    real["Lost Folder" + parts[0]] = parts[1:]
# ".", "..": 2 records; a name of 30-33 characters: 3 long-name records and the short entry.
per_cluster = None
junk = missing = listed = 0
folders = sorted(os.listdir(out))
for d in folders:
    if d not in real:
        junk += 1
        print("not a folder of the volume:", d)
        continue
    names = os.listdir(os.path.join(out, d))
    listed += len(names)
    for n in names:
        if n not in real[d]:
            junk += 1
            if junk <= 20:
                print("not on the volume:", d + "/" + n)
    # 4096-byte clusters: 128 records; 2 + 4 x 31 = 126, so the first 31 files.
    for n in real[d][:31]:
        if n not in names:
            missing += 1
            if missing <= 20:
                print("missing:", d + "/" + n)
print("folders found %d of %d, entries listed %d, entries not on the volume %d, "
      "first-cluster files missing %d, %.1f s" % (len([d for d in folders if d in real]),
      len(real), listed, junk, missing, end - start))
sys.exit(1 if junk or missing or len(folders) != len(real) else 0)
PY
