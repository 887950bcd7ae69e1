#!/bin/sh
# Regenerates the ZIP fixtures of zip_archive_test: one archive per compression method,
# each holding content.bin, written by 7-Zip (Debian package 7zip). 7-Zip ends LZMA data
# with an end-of-stream marker; the test builds an LZMA entry without one itself.
set -eu
cd "$(dirname "$0")"
rm -f content.bin ./*.zip

# 12 KiB of noise, 28 KiB of text, the noise again (a match 40 KiB back, over 32 KiB, for
# Deflate64), then 8 KiB of one byte (long runs).
python3 - <<'PY'
import random
rng = random.Random(20240607)
noise = bytes(rng.getrandbits(8) for _ in range(12 * 1024))
text = bytearray()
while len(text) < 28 * 1024:
    text += b"Paragraph %d: the reader turns page %d of chapter %d.\n" % (
        rng.randrange(1000), rng.randrange(400), rng.randrange(30))
data = noise + bytes(text[:28 * 1024]) + noise + b"=" * (8 * 1024)
open("content.bin", "wb").write(data)
PY
touch -d "2024-01-01 00:00:00 UTC" content.bin

for method in Deflate Deflate64 BZip2 LZMA XZ PPMd; do
  7zz a -bso0 -bsp0 -tzip -mmt=1 -mtc=off -mcu=on "-mm=$method" "$(echo $method | tr A-Z a-z).zip" content.bin
done
