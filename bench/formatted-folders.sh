#!/bin/bash
# Full-size check of folders read as consecutive clusters after a format: a 2 GiB FAT32 image
# filled by mtools with 200 folders of 50 long-named files (made back to back, so that each
# folder's directory needs two clusters whose second lies behind its files' data), formatted
# again by mkfs.fat. Then `stickmend-cli save --lost` saves the lost view, and every saved
# entry is compared with what was on the volume (a folder may come back at the top as
# "Lost FolderC" or with its own name inside the root's surviving later cluster): no entry
# may be one that was not there, and every file of each folder's first cluster must be there.
# Prints the counts and the time.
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
import os, re, sys
expected, out, start, end = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
# Line F of the list is folder F: its first cluster and its files in directory order.
real = {}
for f, line in enumerate(open(expected), 1):
    parts = line.rstrip("\n").split("\t")
    real[f] = parts[1:]
# A saved folder is one of the volume's when its files are those of one folder (their names
# say which): found at the top ("Lost FolderC") or, with its own name, inside a lost folder
# that holds directory records of the root (the root's later clusters survive a format too).
found = set()
junk = missing = listed = 0
for d, subdirs, names in os.walk(out):
    if not names:
        continue
    rel = os.path.relpath(d, out)
    numbers = {int(m.group(1)) for n in names for m in [re.search(r"of folder (\d+)\.txt$", n)] if m}
    if len(numbers) != 1 or next(iter(numbers)) not in real:
        junk += len(names)
        print("not a folder of the volume:", rel)
        continue
    f = next(iter(numbers))
    if f in found:
        junk += len(names)
        print("found twice:", rel)
        continue
    found.add(f)
    listed += len(names)
    for n in names:
        if n not in real[f]:
            junk += 1
            if junk <= 20:
                print("not on the volume:", rel + "/" + n)
    # 4096-byte clusters: 128 records; 2 + 4 x 31 = 126, so the first 31 files.
    for n in real[f][:31]:
        if n not in names:
            missing += 1
            if missing <= 20:
                print("missing:", rel + "/" + n)
print("folders found %d of %d, entries listed %d, entries not on the volume %d, "
      "first-cluster files missing %d, %.1f s" % (len(found), len(real), listed, junk, missing,
                                                   end - start))
sys.exit(1 if junk or missing or len(found) != len(real) else 0)
PY
