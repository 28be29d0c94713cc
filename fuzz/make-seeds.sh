#!/usr/bin/env bash
# Makes the seed inputs of the fuzzers from small volumes made by mkfs.fat and mtools.
#
#   fuzz/make-seeds.sh [OUT] [--large]
#
# OUT (default fuzz/corpus) receives one folder per harness. The volume harnesses (volume,
# recovery, scan) take a control byte before the image (see fuzz/FuzzTargets.h); each seed is
# written with a few control bytes. Without --large only the small FAT12 volumes are made
# (the ones kept in the repository); --large adds a FAT16 and a FAT32 volume of about 2 MiB.
set -euo pipefail
cd "$(dirname "$0")/.."
OUT=${1:-fuzz/corpus}
LARGE=0
[[ "${2:-}" == "--large" || "${1:-}" == "--large" ]] && LARGE=1
[[ "$OUT" == "--large" ]] && OUT=fuzz/corpus
for tool in mkfs.fat mcopy mmd mdel sfdisk sgdisk; do
  command -v "$tool" >/dev/null || { echo "make-seeds: $tool is needed" >&2; exit 1; }
done
export MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$OUT"/{volume,recovery,scan,partitions,signatures,settings}

# Bytes that look like a file of a type the scan recognises, followed by filler.
payload() { # TYPE SIZE FILE
  local head
  case $1 in
    jpg) head='\xFF\xD8\xFF\xE0\x00\x10JFIF\x00' ;;
    png) head='\x89PNG\r\n\x1a\n' ;;
    pdf) head='%%PDF-1.4\n' ;;
    zip) head='PK\x03\x04\x14\x00\x06\x00\x08\x00' ;;
    mp3) head='ID3\x03\x00\x00\x00\x00\x0f\x76' ;;
    txt) head='plain text\r\n' ;;
  esac
  { printf "$head"; head -c "$2" /dev/zero | tr '\0' 'x'; } > "$3"
}

# A volume with folders, long names, a deleted file, a deleted folder and files of the
# recognised types.
fill_volume() { # IMAGE
  local img=$1
  mmd -i "$img" ::DCIM ::DCIM/100CANON "::Long folder name" ::GONE
  payload jpg 3000 "$WORK/a.jpg"; mcopy -i "$img" "$WORK/a.jpg" ::DCIM/100CANON/IMG_0001.JPG
  payload jpg 9000 "$WORK/b.jpg"; mcopy -i "$img" "$WORK/b.jpg" ::DCIM/100CANON/IMG_0002.JPG
  payload png 1500 "$WORK/c.png"; mcopy -i "$img" "$WORK/c.png" "::Long folder name/A picture with a long name.png"
  payload pdf 700 "$WORK/d.pdf"; mcopy -i "$img" "$WORK/d.pdf" ::GONE/REPORT.PDF
  payload zip 2000 "$WORK/e.zip"; mcopy -i "$img" "$WORK/e.zip" ::ARCHIVE.ZIP
  payload mp3 4000 "$WORK/f.mp3"; mcopy -i "$img" "$WORK/f.mp3" ::SONG.MP3
  payload txt 100 "$WORK/g.txt"; mcopy -i "$img" "$WORK/g.txt" ::README.TXT
  : > "$WORK/empty"; mcopy -i "$img" "$WORK/empty" ::EMPTY.DAT
  mdel -i "$img" ::DCIM/100CANON/IMG_0002.JPG ::ARCHIVE.ZIP
  mdel -i "$img" ::GONE/REPORT.PDF
  mrd -i "$img" ::GONE 2>/dev/null || true
}

# Writes IMAGE with each control byte into the three volume harnesses' folders.
volume_seeds() { # NAME IMAGE
  local ctl
  for ctl in 00 05 09; do
    for h in volume recovery scan; do
      { printf "\x$ctl"; cat "$2"; } > "$OUT/$h/$1-$ctl"
    done
  done
}

make_fat() { # NAME FATTYPE KIB [mkfs options...]
  local name=$1 type=$2 kib=$3; shift 3
  rm -f "$WORK/$name.img"
  mkfs.fat --invariant -C -F "$type" "$@" "$WORK/$name.img" "$kib" >/dev/null 2>&1
  fill_volume "$WORK/$name.img"
  volume_seeds "$name" "$WORK/$name.img"
}

make_fat fat12-64k 12 64
make_fat fat12-160k-2spc 12 160 -s 2 -r 32
if [[ $LARGE == 1 ]]; then
  make_fat fat16-2112k 16 2112 -s 1
  # mtools does not write a FAT32 volume with fewer clusters than FAT32 needs (65525): a 33 MiB
  # volume is filled and its first 2 MiB (everything written) are the seed, as an image of
  # the start of a card would be.
  rm -f "$WORK/fat32.img"
  mkfs.fat --invariant -C -F 32 -s 1 "$WORK/fat32.img" $((33 * 1024)) >/dev/null 2>&1
  fill_volume "$WORK/fat32.img"
  truncate -s 2M "$WORK/fat32.img"
  volume_seeds fat32-head-2m "$WORK/fat32.img"
  # A volume formatted again over its files: the old data is lost data for the scan.
  make_fat fat12-reformatted 12 256
  mkfs.fat --invariant -F 12 "$WORK/fat12-reformatted.img" >/dev/null 2>&1
  volume_seeds fat12-reformatted-again "$WORK/fat12-reformatted.img"
fi

# A disk with a partition table: one primary FAT12 partition and an extended partition with
# two logical FAT partitions.
DISK=$WORK/disk.img
head -c $((512 * 1024)) /dev/zero > "$DISK"
sfdisk -q "$DISK" >/dev/null <<'TABLE'
label: dos
start=8, size=200, type=1
start=256, size=760, type=5
start=264, size=300, type=1
start=600, size=400, type=6
TABLE
for start_size in 8:200 264:300 600:400; do
  start=${start_size%%:*}; size=${start_size##*:}
  mkfs.fat --invariant -F 12 --offset "$start" "$DISK" $((size / 2)) >/dev/null 2>&1
done
mcopy -i "$DISK@@$((8 * 512))" "$WORK/g.txt" ::README.TXT
cp "$DISK" "$OUT/partitions/mbr-primary-and-two-logical"
head -c 65536 "$WORK/fat12-64k.img" > "$OUT/partitions/unpartitioned-fat12"

# A disk with a GUID partition table: a named basic data partition with FAT12 and a Linux
# partition whose first sector is a FAT boot sector, as sgdisk writes it (no alignment); the
# same disk with its primary header zeroed (read from its backup header), and with its
# primary entry array changed (its CRC32 fails).
GPT=$WORK/gpt.img
head -c $((400 * 1024)) /dev/zero > "$GPT"
sgdisk -a 1 -n 1:40:295 -t 1:0700 -c 1:Photos -n 2:300:555 -t 2:8300 -c 2:Other "$GPT" >/dev/null
for start in 40 300; do
  mkfs.fat --invariant -F 12 --offset "$start" "$GPT" 128 >/dev/null 2>&1
done
mcopy -i "$GPT@@$((40 * 512))" "$WORK/g.txt" ::README.TXT
cp "$GPT" "$OUT/partitions/gpt-two-partitions"
cp "$GPT" "$OUT/partitions/gpt-backup-header-only"
dd if=/dev/zero of="$OUT/partitions/gpt-backup-header-only" bs=512 seek=1 count=1 conv=notrunc status=none
cp "$GPT" "$OUT/partitions/gpt-primary-array-changed"
printf 'Q' | dd of="$OUT/partitions/gpt-primary-array-changed" bs=1 seek=$((1024 + 56)) conv=notrunc status=none
# Hostile headers (the harness makes their CRC32s right for its second walk): an entry count
# far beyond any array, entries of 8 bytes, and an entry array past the end of the disk.
cp "$GPT" "$OUT/partitions/gpt-entry-count-out-of-range"
printf '\xff\xff\xff\xff' | dd of="$OUT/partitions/gpt-entry-count-out-of-range" bs=1 seek=$((512 + 80)) conv=notrunc status=none
cp "$GPT" "$OUT/partitions/gpt-entry-size-8"
printf '\x08\x00\x00\x00' | dd of="$OUT/partitions/gpt-entry-size-8" bs=1 seek=$((512 + 84)) conv=notrunc status=none
cp "$GPT" "$OUT/partitions/gpt-array-past-the-disk"
printf '\x00\x00\x10\x00' | dd of="$OUT/partitions/gpt-array-past-the-disk" bs=1 seek=$((512 + 72)) conv=notrunc status=none

# Signatures: the head of each type the scan recognises.
for t in jpg png pdf zip mp3 txt; do
  payload "$t" 600 "$OUT/signatures/$t"
done
printf 'RIFF\x00\x00\x00\x00WAVEfmt ' > "$OUT/signatures/wav"
printf '0\r\nSECTION\r\n2\r\nHEADER\r\n' > "$OUT/signatures/dxf"
printf '{\\rtf1\\ansi\\deff0\r\n' > "$OUT/signatures/rtf"
{ printf 'junk'; printf '<HTML>\r\n<BODY>'; } > "$OUT/signatures/html"
{ head -c 257 /dev/zero; printf 'ustar\0'; } > "$OUT/signatures/tar"

# Settings: a file as the program writes it, and one with the forms a hand-edited export has.
cat > "$OUT/settings/written" <<'REG'
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\SOFTWARE\Belvane corporation\Stickmend]
"UseINT13"=dword:00000001
"UseINT13EXT"=dword:00000001
"UseINT25"=dword:00000001
"EnableWinErrorMsg"=dword:00000001
"EnableCache"=dword:00000001
"FileListFontName"="DejaVu Sans"
"FileListFontSize"=dword:00000008
"FileListFontColor"=dword:80000008
"FileListFontHeight"=dword:fffffff5
"FileListFontPixelsPerInch"=dword:00000060
"LostDefaultSize"=dword:00168000
"DeletedCharAnsi"="#"
"DeletedCharMultibyte"="##"
"DeletedUseMultiByte"=dword:00000001
"FindLostFiles"=dword:00000000
REG
printf '\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Other]\r\n"X"="y"\r\n\r\n[hkey_current_user\\software\\belvane corporation\\stickmend]\r\n; a comment\r\n"FileListFontName"=hex(2):44,00,65,00,6a,00,\\\r\n  61,00,00,00\r\n"DeletedCharAnsi"="\\"q\\\\"\r\n"EnableCache"=-\r\n@="default"\r\n"LostDefaultSize"=hex(4):00,10,00,00\r\n\r\n[HKEY_CURRENT_USER\\After]\r\n"Z"=dword:1\r\n' > "$OUT/settings/hand-edited"

echo "seeds written to $OUT"
