#!/usr/bin/env bash
# Builds the demo volume: a 16 MiB FAT16 image with photos (small real JPEG and PNG files),
# documents (text, HTML, PDF) in folders, after which some files and one whole folder are
# deleted, so that there is always something to browse and recover.
#
#   scripts/make-demo.sh OUTPUT
#
# Needs bash, coreutils, mkfs.fat (dosfstools) and mtools. The output is the same on every
# run: mkfs.fat --invariant, fixed file dates, and every picture computed here.
set -euo pipefail
export LC_ALL=C TZ=UTC
export MTOOLS_SKIP_CHECK=1 SOURCE_DATE_EPOCH=1700000000

if [ $# -ne 1 ]; then
    echo "usage: $0 OUTPUT" >&2
    exit 2
fi
out=$1
for tool in mkfs.fat mmd mcopy mdel mdeltree; do
    if ! command -v "$tool" >/dev/null 2>&1 && [ ! -x "/usr/sbin/$tool" ] && [ ! -x "/sbin/$tool" ]; then
        echo "$0: $tool is missing (install dosfstools and mtools)" >&2
        exit 1
    fi
done
PATH=$PATH:/usr/sbin:/sbin

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ---------------------------------------------------------------- bytes from hex text
# Writes the bytes of a hex string ("ffd8...") to a file.
hex_to_file() {
    local hex=$1 file=$2 esc="" i
    for ((i = 0; i < ${#hex}; i += 2)); do
        esc+="\\x${hex:i:2}"
        if ((${#esc} >= 4000)); then
            printf '%b' "$esc" >>"$file"
            esc=""
        fi
    done
    printf '%b' "$esc" >>"$file"
}

hex8() { printf -v "$1" '%02x' $(($2 & 0xff)); }
hex16() { printf -v "$1" '%04x' $(($2 & 0xffff)); } # big-endian
hex32() { printf -v "$1" '%08x' $(($2 & 0xffffffff)); }

# ---------------------------------------------------------------- JPEG
# A baseline JPEG of 8x8 tiles: every block holds a single colour (only its DC coefficient),
# quantisation 1, the standard luminance DC Huffman table and an AC table with only the
# end-of-block code "0". Any decoder shows a blocky gradient picture.
DCCODE=(00 010 011 100 101 110 1110 11110 111110 1111110 11111110 111111110)
jpeg_bits=""
declare -A jpeg_pred

jpeg_block() { # component value (0..255)
    local comp=$1 value=$2
    local dc=$((8 * (value - 128)))
    local diff=$((dc - ${jpeg_pred[$comp]:-0}))
    jpeg_pred[$comp]=$dc
    local a=$((diff < 0 ? -diff : diff)) cat=0 k v
    while ((a > 0)); do
        a=$((a >> 1))
        cat=$((cat + 1))
    done
    jpeg_bits+=${DCCODE[cat]}
    if ((cat > 0)); then
        v=$((diff > 0 ? diff : diff + (1 << cat) - 1))
        for ((k = cat - 1; k >= 0; k--)); do jpeg_bits+=$(((v >> k) & 1)); done
    fi
    jpeg_bits+=0 # end of block
}

# make_jpeg FILE WIDTH HEIGHT SEED COMMENT_BYTES
make_jpeg() {
    local file=$1 w=$2 h=$3 seed=$4 pad=$5
    local bw=$((w / 8)) bh=$((h / 8)) bx by y cb cr
    jpeg_bits=""
    jpeg_pred=()
    for ((by = 0; by < bh; by++)); do
        for ((bx = 0; bx < bw; bx++)); do
            y=$((40 + by * 170 / (bh > 1 ? bh - 1 : 1) + ((bx * 7 + seed * 13) % 24)))
            cb=$((128 + (bx - bw / 2) * 5 + seed * 9 - 20))
            cr=$((128 + (bh / 2 - by) * 6 + ((seed * 17) % 40) - 20))
            if ((y > 235)); then y=235; fi
            if ((cb < 16)); then cb=16; elif ((cb > 240)); then cb=240; fi
            if ((cr < 16)); then cr=16; elif ((cr > 240)); then cr=240; fi
            jpeg_block 1 "$y"
            jpeg_block 2 "$cb"
            jpeg_block 3 "$cr"
        done
    done
    # Pad the last byte with 1 bits; stuff a zero after every 0xFF.
    while ((${#jpeg_bits} % 8)); do jpeg_bits+=1; done
    local scan="" i byte hb
    for ((i = 0; i < ${#jpeg_bits}; i += 8)); do
        byte=$((2#${jpeg_bits:i:8}))
        hex8 hb "$byte"
        scan+=$hb
        if ((byte == 255)); then scan+=00; fi
    done
    local hw hh hl comment="" text
    hex16 hw "$w"
    hex16 hh "$h"
    # A comment segment makes the photo span several clusters.
    text="Stickmend demo photo $seed. "
    local body=""
    while ((${#body} < pad)); do body+=$text; done
    body=${body:0:pad}
    for ((i = 0; i < ${#body}; i++)); do
        printf -v hb '%02x' "'${body:i:1}"
        comment+=$hb
    done
    hex16 hl $((pad + 2))
    local dqt="ffdb004300" q=""
    for ((i = 0; i < 64; i++)); do q+=01; done
    local hex="ffd8"
    hex+="ffe000104a46494600010100000100010000"              # APP0 JFIF
    hex+="fffe${hl}${comment}"                                # COM
    hex+="${dqt}${q}"                                         # DQT, all ones
    hex+="ffc0001108${hh}${hw}03011100021100031100"           # SOF0, 3 components 1x1
    hex+="ffc40031"                                           # DHT
    hex+="0000010501010101010100000000000000000102030405060708090a0b" # DC 0
    hex+="100100000000000000000000000000000000"               # AC 0: EOB only
    hex+="ffda000c03010002000300003f00"                       # SOS
    hex+="${scan}ffd9"
    : >"$file"
    hex_to_file "$hex" "$file"
}

# ---------------------------------------------------------------- PNG
CRC_TABLE=()
for ((n = 0; n < 256; n++)); do
    c=$n
    for ((k = 0; k < 8; k++)); do
        if ((c & 1)); then c=$(((c >> 1) ^ 0xEDB88320)); else c=$((c >> 1)); fi
    done
    CRC_TABLE[n]=$c
done

crc_of_hex() { # result in crc_value
    local hex=$1 c=0xFFFFFFFF i
    for ((i = 0; i < ${#hex}; i += 2)); do
        c=$((CRC_TABLE[(c ^ 16#${hex:i:2}) & 0xff] ^ (c >> 8)))
    done
    crc_value=$((c ^ 0xFFFFFFFF))
}

png_chunk() { # TYPE_HEX DATA_HEX -> appends to png_hex
    local type=$1 data=$2 hl hc
    hex32 hl $((${#data} / 2))
    crc_of_hex "$type$data"
    hex32 hc "$crc_value"
    png_hex+="$hl$type$data$hc"
}

# make_png FILE WIDTH HEIGHT SEED: an RGB picture, deflate "stored" blocks.
make_png() {
    local file=$1 w=$2 h=$3 seed=$4 raw="" x y r g b hb
    for ((y = 0; y < h; y++)); do
        raw+=00
        for ((x = 0; x < w; x++)); do
            r=$(((x * 255 / w + seed * 40) % 256))
            g=$(((y * 255 / h) % 256))
            b=$((((x + y) * 4 + seed * 90) % 256))
            printf -v hb '%02x%02x%02x' "$r" "$g" "$b"
            raw+=$hb
        done
    done
    local len=$((${#raw} / 2)) s1=1 s2=0 i v
    for ((i = 0; i < ${#raw}; i += 2)); do
        v=$((16#${raw:i:2}))
        s1=$(((s1 + v) % 65521))
        s2=$(((s2 + s1) % 65521))
    done
    local hl hn ha
    printf -v hl '%02x%02x' $((len & 0xff)) $((len >> 8))
    printf -v hn '%02x%02x' $(((~len) & 0xff)) $((((~len) >> 8) & 0xff))
    hex32 ha $(((s2 << 16) | s1))
    local zlib="7801" # one stored block (the pictures stay below 64 KiB)
    zlib+="01${hl}${hn}${raw}${ha}"
    local hw hh
    hex32 hw "$w"
    hex32 hh "$h"
    png_hex="89504e470d0a1a0a"
    png_chunk 49484452 "${hw}${hh}0802000000" # IHDR: 8-bit RGB
    png_chunk 49444154 "$zlib"                # IDAT
    png_chunk 49454e44 ""                     # IEND
    : >"$file"
    hex_to_file "$png_hex" "$file"
}

# ---------------------------------------------------------------- PDF
make_pdf() { # FILE TITLE
    local file=$1 title=$2 pdf="" offs=() n
    local content="BT /F1 24 Tf 72 720 Td ($title) Tj ET
BT /F1 12 Tf 72 690 Td (Made for the Stickmend demo volume.) Tj ET"
    pdf+="%PDF-1.4"$'\n'
    offs[1]=${#pdf}
    pdf+="1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj"$'\n'
    offs[2]=${#pdf}
    pdf+="2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj"$'\n'
    offs[3]=${#pdf}
    pdf+="3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
    pdf+=" /Resources << /Font << /F1 5 0 R >> >> >> endobj"$'\n'
    offs[4]=${#pdf}
    pdf+="4 0 obj << /Length ${#content} >> stream"$'\n'"$content"$'\n'"endstream endobj"$'\n'
    offs[5]=${#pdf}
    pdf+="5 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj"$'\n'
    local xref=${#pdf}
    pdf+="xref"$'\n'"0 6"$'\n'"0000000000 65535 f "$'\n'
    for ((n = 1; n <= 5; n++)); do
        printf -v line '%010d 00000 n \n' "${offs[n]}"
        pdf+=$line
    done
    pdf+="trailer << /Size 6 /Root 1 0 R >>"$'\n'"startxref"$'\n'"$xref"$'\n'"%%EOF"$'\n'
    printf '%s' "$pdf" >"$file"
}

# ---------------------------------------------------------------- the files
src=$work/src
mkdir -p "$src"
make_jpeg "$src/IMG_0001.JPG" 64 48 1 3000
make_jpeg "$src/IMG_0002.JPG" 96 64 2 5000
make_jpeg "$src/IMG_0003.JPG" 48 48 3 1200
make_jpeg "$src/IMG_0004.JPG" 80 48 4 7000
make_jpeg "$src/IMG_0005.JPG" 64 64 5 4000
make_jpeg "$src/Holiday at the lake.jpg" 128 96 6 9000
make_jpeg "$src/TRIP_001.JPG" 64 48 7 2500
make_jpeg "$src/TRIP_002.JPG" 64 48 8 6000
make_jpeg "$src/Sunset over the bay.jpg" 96 64 9 3500
make_png "$src/Screenshot 2023-11-14.png" 40 30 1
make_png "$src/LOGO.PNG" 24 24 2

cat >"$src/README.TXT" <<'EOF'
This stick holds the Stickmend demo volume.
Some photos and documents on it were deleted on purpose: open it with
stickmend-cli ls demo.img --deleted -r
and recover them with
stickmend-cli save demo.img --deleted --to DIR
EOF
cat >"$src/Meeting notes.txt" <<'EOF'
Meeting notes, 14 November 2023

1. The photos of the trip are on the stick in DCIM.
2. Send the invoice before Friday.
3. Back up the stick before formatting it again!
EOF
{
    echo "Shopping list"
    for item in flour eggs milk butter sugar apples lemons coffee tea rice; do
        echo "- $item"
    done
} >"$src/SHOPPING.TXT"
cat >"$src/recipe.html" <<'EOF'
<!DOCTYPE html>
<html>
<head><meta charset="utf-8"><title>Pancakes</title></head>
<body>
<h1>Pancakes</h1>
<ul><li>200 g flour</li><li>2 eggs</li><li>300 ml milk</li><li>a pinch of salt</li></ul>
<p>Whisk everything, rest for 20 minutes, fry in butter.</p>
</body>
</html>
EOF
make_pdf "$src/Invoice March.pdf" "Invoice 2023-03"
make_pdf "$src/Report.pdf" "Quarterly report"
# A longer text that spans several clusters.
{
    for ((i = 1; i <= 200; i++)); do
        printf 'Line %03d of the diary: nothing happened today, and that was fine.\n' "$i"
    done
} >"$src/Diary.txt"

# Fixed dates, one per file, so the listing shows real ones.
day=1
for f in "$src"/*; do
    touch -d "2023-10-$(printf '%02d' "$day") 1$((day % 10)):$((10 + day)):00" "$f"
    day=$((day + 1))
done

# ---------------------------------------------------------------- the volume
rm -f "$out"
mkfs.fat -C -F 16 -n DEMO --invariant "$out" 16384 >/dev/null

put() { mcopy -i "$out" -m -o "$src/$1" "::/$2"; }

mmd -i "$out" ::/DCIM ::/DCIM/100PHOTO ::/DCIM/101TRIP ::/Documents ::/Documents/Recipes
put README.TXT README.TXT
put IMG_0001.JPG DCIM/100PHOTO/IMG_0001.JPG
put IMG_0002.JPG DCIM/100PHOTO/IMG_0002.JPG
put IMG_0003.JPG DCIM/100PHOTO/IMG_0003.JPG
put IMG_0004.JPG DCIM/100PHOTO/IMG_0004.JPG
put IMG_0005.JPG DCIM/100PHOTO/IMG_0005.JPG
put "Holiday at the lake.jpg" "DCIM/100PHOTO/Holiday at the lake.jpg"
put TRIP_001.JPG DCIM/101TRIP/TRIP_001.JPG
put TRIP_002.JPG DCIM/101TRIP/TRIP_002.JPG
put "Sunset over the bay.jpg" "DCIM/101TRIP/Sunset over the bay.jpg"
put "Screenshot 2023-11-14.png" "Documents/Screenshot 2023-11-14.png"
put LOGO.PNG Documents/LOGO.PNG
put "Meeting notes.txt" "Documents/Meeting notes.txt"
put SHOPPING.TXT Documents/SHOPPING.TXT
put "Invoice March.pdf" "Documents/Invoice March.pdf"
put Report.pdf Documents/Report.pdf
put Diary.txt Documents/Diary.txt
put recipe.html Documents/Recipes/recipe.html

# What was lost: two photos, a document, and a whole folder of trip photos.
mdel -i "$out" ::/DCIM/100PHOTO/IMG_0002.JPG
mdel -i "$out" "::/DCIM/100PHOTO/Holiday at the lake.jpg"
mdel -i "$out" "::/Documents/Invoice March.pdf"
mdel -i "$out" ::/Documents/Diary.txt
mdeltree -i "$out" ::/DCIM/101TRIP

echo "demo volume written to $out"
