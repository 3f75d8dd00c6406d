#!/usr/bin/env bash
# A campaign of damaged parts: one bit flipped at every byte of a small real
# part of each format (PNG, TIFF and OpenEXR), each joined with the other
# part, and every outcome counted. In a PNG the CRC of the chunk hit is made
# again, as for damage done before the file was written, so that only the
# zlib stream's checksum and the layout can tell; a TIFF and an OpenEXR file
# have no CRCs. Parts of OpenEXR join into an OpenEXR file.
#
#   bench/part_bit_flips.sh RENDER [FOLDER]
#
# RENDER is the moravel-render to try. A join ends in one of four ways:
#   refused  exit status 1, "nothing written", no file
#   same     exit status 0 and the very picture (the bit changed no pixel)
#   WRONG    exit status 0 and another picture
#   CRASH    a signal, another status, or no end within 20 seconds
# Needs python3 (the flips) and cmp.
set -euo pipefail
render=$(realpath "$1")
folder=${2:-$(mktemp -d)}
mkdir -p "$folder"
cd "$folder"

picture=(--kind julia --size 40x24 --iterations 50 --quiet)

for format in png tif exr; do
  joined=png
  [[ $format == exr ]] && joined=exr
  "$render" "${picture[@]}" --part 0/2 -o part-0.$format
  "$render" "${picture[@]}" --part 1/2 -o part-1.$format
  "$render" join --quiet -o expected.$joined part-0.$format part-1.$format
  size=$(stat -c %s part-1.$format)
  tried=0 refused=0 same=0 wrong=0 crash=0
  for ((offset = 0; offset < size; ++offset)); do
    python3 - part-1.$format flipped.$format "$offset" <<'PY'
import struct, sys, zlib
source, target, offset = sys.argv[1], sys.argv[2], int(sys.argv[3])
original = open(source, 'rb').read()
data = bytearray(original)
data[offset] ^= 1 << (offset % 8)
if source.endswith('.png'):
    # The chunks as they were: the CRC of the one whose type or data was hit is made again.
    at = 8
    while at + 12 <= len(original):
        length = struct.unpack('>I', original[at:at + 4])[0]
        if at + 4 <= offset < at + 8 + length:
            crc = zlib.crc32(bytes(data[at + 4:at + 8 + length])) & 0xffffffff
            data[at + 8 + length:at + 12 + length] = struct.pack('>I', crc)
        at += 12 + length
open(target, 'wb').write(data)
PY
    rm -f joined.$joined
    status=0
    timeout 20 "$render" join --quiet -o joined.$joined part-0.$format flipped.$format 2>error.txt || status=$?
    tried=$((tried + 1))
    if ((status == 0)); then
      if cmp -s joined.$joined expected.$joined; then same=$((same + 1)); else wrong=$((wrong + 1)); echo "$format offset $offset: WRONG"; fi
    elif ((status == 1)) && [[ ! -e joined.$joined ]] && grep -q 'nothing written' error.txt; then
      refused=$((refused + 1))
    else
      crash=$((crash + 1)); echo "$format offset $offset: CRASH (status $status)"
    fi
  done
  echo "$format: part of $size bytes: tried $tried, refused $refused, same $same, WRONG $wrong, CRASH $crash"
done
