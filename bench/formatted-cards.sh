#!/bin/bash
# Camera cards after deletes and formats, against The Sleuth Kit and PhotoRec. Real JPEG photos
# (imagemagick) in DCIM folders with long names, written by mtools onto FAT32 images made by
# mkfs.fat, then one of these scenarios:
#   reused:     every third photo deleted, then as many new photos shot (the new entries take
#               the deleted ones' slots); counted: the deleted photos whose bytes are intact
#   same:       quick format with the same cluster size
#   other:      quick format with another cluster size (8 KiB -> 32 KiB)
#   folder:     one folder deleted, then a quick format
#   sample:     a 50 MiB card as a camera leaves it (FAT16 as mkfs.fat chooses, 8.3 names, four
#               DCIM folders of 8 or 9 photos of 0.3 to 1.4 MiB), two folders (16 photos)
#               deleted, then a quick format with the same geometry; all 34 photos to find
# Each tool saves what it finds: stickmend-cli `save --lost` (and `--deleted` in "reused"),
# `tsk_recover -e`, `photorec /cmd IMAGE search`; the saved files are compared byte for byte
# with the photos that ought to come back. Prints per scenario and tool: photos found / photos
# to find, junk (saved files that are none of the card's photos, with their extension jpg), the
# photos saved under their own name (a deleted entry's name counts with its first letter lost),
# and the time. Times are taken alike for every tool: the page cache holds the image, the disk
# has written out everything the card's making left dirty (`sync` before each tool), and a
# tool's time ends when what it saved is on the disk (stickmend's save syncs at its end; the
# other tools get a `sync` after them inside their time, and their time to exit is printed
# too). The last column of a PhotoRec line is stickmend's whole save over PhotoRec's.
#
# usage: bench/formatted-cards.sh [WORKDIR]   (default /tmp/stickmend-cards)
# environment: PHOTOS (photos per card, 120), STICKMEND_CLI (a built stickmend-cli; default:
#              build one in Release in build-bench/), SCENARIOS ("reused same other folder
#              sample"),
#              KEEP=1 keeps WORKDIR, OUT (the folder the tools save into, default WORKDIR;
#              e.g. a folder on /dev/shm to leave the disk out). TSK and PhotoRec columns are
#              left out when the tools are not installed.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/bench/lib.sh"
WORK=${1:-/tmp/stickmend-cards}
PHOTOS=${PHOTOS:-120}
SCENARIOS=${SCENARIOS:-"reused same other folder sample"}
OUT=${OUT:-$WORK}
mkdir -p "$OUT"

require_tools mkfs.fat mcopy mmd mdel mdeltree mshowfat convert python3 sha256sum
find_bench_cli
HAVE_TSK=0; command -v tsk_recover >/dev/null && HAVE_TSK=1
HAVE_PR=0; command -v photorec >/dev/null && HAVE_PR=1
export MTOOLS_SKIP_CHECK=1

# The photos of an earlier run with KEEP=1 are taken again.
find "$WORK" -mindepth 1 -maxdepth 1 ! -name photos -exec rm -rf {} + 2>/dev/null || true
mkdir -p "$WORK/photos"
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$WORK"' EXIT

echo "== making $((PHOTOS * 2)) photos (0.3 to 3 MiB)"
for ((I = 1; I <= PHOTOS * 2; I++)); do
    F="$WORK/photos/Holiday photo number $I taken at the lake.jpg"
    [ -s "$F" ] && continue
    W=$((800 + (I * 397) % 1600)); H=$((W * 3 / 4))
    convert -size ${W}x${H} plasma: -seed $I +noise Gaussian -quality 92 "$F"
done

# The sample card's photos, named as a camera names them.
mkdir -p "$WORK/photos/sample"
for ((I = 1; I <= 34; I++)); do
    F=$(printf "$WORK/photos/sample/IMG_%04d.JPG" $I)
    [ -s "$F" ] && continue
    W=$((700 + (I * 149) % 800)); H=$((W * 3 / 4))
    convert -size ${W}x${H} plasma: -seed $((5000 + I)) +noise Gaussian -quality 92 "$F"
done

sha_of() { sha256sum "$1" | cut -d' ' -f1; }
for F in "$WORK/photos"/*.jpg "$WORK/photos/sample"/*.JPG; do echo "$(sha_of "$F") $(basename "$F")"; done \
    >"$WORK/all-photos"

# new_card IMAGE SECTORS_PER_CLUSTER: a 1 GiB FAT32 card with the first PHOTOS photos in three
# folders.
new_card() {
    rm -f "$1"
    mkfs.fat -F 32 -s "$2" -C "$1" $((1024 * 1024)) >/dev/null
    mmd -i "$1" ::/DCIM "::/DCIM/100 Holiday" "::/DCIM/101 Garden" "::/DCIM/102 Party"
    local I=0 F
    for F in "$WORK/photos"/*.jpg; do
        I=$((I + 1)); [ $I -le "$PHOTOS" ] || break
        mcopy -i "$1" "$F" "::/DCIM/10$((I % 3)) $(folder_name $((I % 3)))/"
    done
}
folder_name() { case $1 in 0) echo Holiday;; 1) echo Garden;; *) echo Party;; esac; }

# count WANTED_LIST DIR: prints "found junk named" for the files saved under DIR; junk: a
# saved .jpg that is none of the photos (the card's live photos are not junk).
count() {
    python3 - "$1" "$2" "$WORK/all-photos" <<'PY'
import hashlib, os, sys
wanted = dict(l.split(" ", 1) for l in open(sys.argv[1]).read().splitlines() if l)
known = set(l.split(" ", 1)[0] for l in open(sys.argv[3]).read().splitlines() if l)
found, junk, named = set(), 0, 0
for root, _, files in os.walk(sys.argv[2]):
    for f in files:
        p = os.path.join(root, f)
        if not f.lower().endswith((".jpg", ".jpeg")):
            continue
        h = hashlib.sha256(open(p, "rb").read()).hexdigest()
        if h in wanted:
            # A deleted entry keeps its name but for the first letter ("##MG_0010.JPG").
            w = wanted[h]
            if h not in found and (f == w or (f.startswith("##") and f[2:] == w[1:])):
                named += 1
            found.add(h)
        elif h not in known:
            junk += 1
print(len(found), junk, named)
PY
}

# settle: nothing dirty left for the disk to write (the card's making, the last tool's
# output), and the image in the page cache, before a tool is timed.
settle() {
    sync
    cat "$1" >/dev/null
}

# run_tools SCENARIO IMAGE WANTED_LIST [--deleted]
run_tools() {
    local S=$1 IMG=$2 LIST=$3 TOTAL T0 T1 T2 R SM
    TOTAL=$(grep -c . "$LIST" || true)
    rm -rf "$OUT/out"; mkdir -p "$OUT/out"
    settle "$IMG"
    T0=$(date +%s.%N)
    "$CLI" save "$IMG" --to "$OUT/out/sm-lost" --lost --replace rename --quiet >/dev/null 2>&1 || true
    if [ "${4:-}" = --deleted ]; then
        "$CLI" save "$IMG" --to "$OUT/out/sm-deleted" --deleted --replace rename --quiet >/dev/null 2>&1 || true
    fi
    T1=$(date +%s.%N)
    SM=$(echo "$T1 - $T0" | bc)
    read -r F J N < <(count "$LIST" "$OUT/out")
    printf '%-8s %-10s %4s/%-4s junk %-5s named %-4s %6.2f s\n' "$S" stickmend "$F" "$TOTAL" "$J" "$N" "$SM"
    # The scan alone against reading the same bytes with dd (warm page cache both).
    dd if="$IMG" of=/dev/null bs=1M 2>/dev/null
    T0=$(date +%s.%N)
    dd if="$IMG" of=/dev/null bs=1M 2>/dev/null
    T1=$(date +%s.%N)
    local DD SCAN
    DD=$(echo "$T1 - $T0" | bc)
    T0=$(date +%s.%N)
    "$CLI" scan "$IMG" --quiet >/dev/null 2>&1 || true
    T1=$(date +%s.%N)
    SCAN=$(echo "$T1 - $T0" | bc)
    printf '%-8s %-10s scan %.2f s, dd %.2f s: %.1fx (goal: at most 2.5x)\n' "$S" stickmend "$SCAN" "$DD" \
        "$(echo "$SCAN / $DD" | bc -l)"
    if [ $HAVE_TSK = 1 ]; then
        rm -rf "$OUT/out"; mkdir -p "$OUT/out"
        settle "$IMG"
        T0=$(date +%s.%N)
        tsk_recover -e "$IMG" "$OUT/out" >/dev/null 2>&1 || true
        T1=$(date +%s.%N)
        sync
        T2=$(date +%s.%N)
        read -r F J N < <(count "$LIST" "$OUT/out")
        printf '%-8s %-10s %4s/%-4s junk %-5s named %-4s %6.2f s (%.2f s to exit)\n' "$S" tsk "$F" "$TOTAL" "$J" "$N" \
            "$(echo "$T2 - $T0" | bc)" "$(echo "$T1 - $T0" | bc)"
    fi
    if [ $HAVE_PR = 1 ]; then
        rm -rf "$OUT/out" "$OUT/pr"*; mkdir -p "$OUT/out"
        settle "$IMG"
        T0=$(date +%s.%N)
        (cd "$WORK" && photorec /log /d "$OUT/pr" /cmd "$IMG" search >/dev/null 2>&1 || true)
        T1=$(date +%s.%N)
        sync
        T2=$(date +%s.%N)
        read -r F J N < <(count "$LIST" "$OUT"/pr.1 2>/dev/null || echo "0 0 0")
        printf '%-8s %-10s %4s/%-4s junk %-5s named %-4s %6.2f s (%.2f s to exit); stickmend / photorec %.3f\n' \
            "$S" photorec "$F" "$TOTAL" "$J" "$N" "$(echo "$T2 - $T0" | bc)" "$(echo "$T1 - $T0" | bc)" \
            "$(echo "$SM / ($T2 - $T0)" | bc -l)"
        rm -rf "$OUT/pr"*
    fi
    rm -rf "$OUT/out"
}

# wanted IMAGE NAMES...: the "sha name" list of the given photos.
wanted_list() {
    local F
    for F in "$@"; do echo "$(sha_of "$WORK/photos/$F") $F"; done
}

IMG="$WORK/card.img"
for S in $SCENARIOS; do
    LIST="$WORK/wanted-$S"
    case $S in
    reused)
        new_card "$IMG" 16
        # Every third photo deleted; where its first cluster was, recorded for the check.
        : >"$WORK/deleted"
        I=0
        for F in "$WORK/photos"/*.jpg; do
            I=$((I + 1)); [ $I -le "$PHOTOS" ] || break
            [ $((I % 3)) = 1 ] || continue
            B=$(basename "$F"); P="::/DCIM/10$((I % 3)) $(folder_name $((I % 3)))/$B"
            C=$(mshowfat -i "$IMG" "$P" | sed -n 's/.*<\([0-9]*\)-.*/\1/p;s/.*<\([0-9]*\)>.*/\1/p' | head -1)
            echo "$C $B" >>"$WORK/deleted"
            mdel -i "$IMG" "$P"
        done
        # As many new photos shot.
        I=0
        for F in "$WORK/photos"/*.jpg; do
            I=$((I + 1)); [ $I -gt "$PHOTOS" ] || continue
            [ $I -le $((PHOTOS + PHOTOS / 3)) ] || break
            mcopy -i "$IMG" "$F" "::/DCIM/101 Garden/"
        done
        # The deleted photos whose bytes are still in place (contiguous from their first
        # cluster): those a tool can bring back whole.
        python3 - "$IMG" "$WORK/deleted" "$WORK/photos" >"$LIST" <<'PY'
import hashlib, struct, sys
img = open(sys.argv[1], "rb")
b = img.read(512)
bps, spc, res, nf = struct.unpack_from("<H", b, 11)[0], b[13], struct.unpack_from("<H", b, 14)[0], b[16]
fatsz = struct.unpack_from("<I", b, 36)[0]
data = (res + nf * fatsz) * bps
for line in open(sys.argv[2]).read().splitlines():
    c, name = line.split(" ", 1)
    want = open(sys.argv[3] + "/" + name, "rb").read()
    img.seek(data + (int(c) - 2) * spc * bps)
    if img.read(len(want)) == want:
        print(hashlib.sha256(want).hexdigest(), name)
PY
        run_tools "$S" "$IMG" "$LIST" --deleted
        ;;
    sample)
        # 100CANON 1-9 and 103CANON 26-34 live at the format; 101CANON 10-17 and 102CANON
        # 18-25 deleted before it.
        rm -f "$IMG"
        mkfs.fat -C "$IMG" $((50 * 1024)) >/dev/null
        mmd -i "$IMG" ::/DCIM
        : >"$LIST"
        for ((I = 1; I <= 34; I++)); do
            D=$((I <= 9 ? 100 : I <= 17 ? 101 : I <= 25 ? 102 : 103))
            mmd -i "$IMG" "::/DCIM/${D}CANON" 2>/dev/null || true
            F=$(printf "IMG_%04d.JPG" $I)
            mcopy -i "$IMG" "$WORK/photos/sample/$F" "::/DCIM/${D}CANON/"
            wanted_list "sample/$F" | sed 's| sample/| |' >>"$LIST"
        done
        mdeltree -i "$IMG" ::/DCIM/101CANON ::/DCIM/102CANON
        GEOMETRY=$(python3 -c "import sys;b=open(sys.argv[1],'rb').read(64);print(b[13], 12 if b[54:59]==b'FAT12' else 16)" "$IMG")
        mkfs.fat -F "${GEOMETRY#* }" -s "${GEOMETRY% *}" "$IMG" >/dev/null
        run_tools "$S" "$IMG" "$LIST"
        ;;
    same | other | folder)
        new_card "$IMG" 16
        if [ "$S" = folder ]; then
            mdeltree -i "$IMG" "::/DCIM/102 Party"
        fi
        : >"$LIST"
        I=0
        for F in "$WORK/photos"/*.jpg; do
            I=$((I + 1)); [ $I -le "$PHOTOS" ] || break
            wanted_list "$(basename "$F")" >>"$LIST"
        done
        if [ "$S" = other ]; then
            mkfs.fat -F 32 -s 64 "$IMG" >/dev/null
        else
            mkfs.fat -F 32 -s 16 "$IMG" >/dev/null
        fi
        run_tools "$S" "$IMG" "$LIST"
        ;;
    esac
done
