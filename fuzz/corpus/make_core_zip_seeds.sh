#!/bin/sh
# Regenerates the seeds of the core_zip fuzz target: one tiny archive per compression
# method the core reads, written by 7-Zip (Debian package 7zip), Info-ZIP (zip) and, for
# Zstandard, which neither writes, by hand around zstd's output.
set -eu
cd "$(dirname "$0")/core_zip"
rm -f ./*.zip
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work/chapter.txt" <<'PY'
import sys
text = b"".join(b"Line %d: the reader turns the page, and the page turns back.\n" % i for i in range(6))
open(sys.argv[1], "wb").write(text + b"=" * 64)
PY
touch -d "2024-01-01 00:00:00 UTC" "$work/chapter.txt"
for method in Copy Deflate Deflate64 BZip2 LZMA XZ PPMd; do
  (cd "$work" && 7zz a -bso0 -bsp0 -tzip -mmt=1 -mtc=off -mcu=on "-mm=$method" "$method.zip" chapter.txt)
  mv "$work/$method.zip" "$(echo "$method" | tr A-Z a-z).zip"
done
mv copy.zip stored.zip
# ZIP64 extra fields, which zip writes with -fz.
(cd "$work" && cat chapter.txt | zip -q -fz zip64.zip -) && mv "$work/zip64.zip" .
zstd -q -19 -c "$work/chapter.txt" >"$work/chapter.zst"
python3 - "$work/chapter.txt" "$work/chapter.zst" zstd.zip <<'PY'
import struct, sys, zlib
plain = open(sys.argv[1], "rb").read()
packed = open(sys.argv[2], "rb").read()
name = b"chapter.txt"
crc = zlib.crc32(plain)
local = struct.pack("<IHHHHHIIIHH", 0x04034b50, 63, 0, 93, 0, 0x5821, crc, len(packed), len(plain), len(name), 0)
central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014b50, 63, 63, 0, 93, 0, 0x5821, crc, len(packed), len(plain),
                      len(name), 0, 0, 0, 0, 0, 0)
body = local + name + packed
directory = central + name
end = struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, 1, 1, len(directory), len(body), 0)
open(sys.argv[3], "wb").write(body + directory + end)
PY
