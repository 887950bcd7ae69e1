#!/usr/bin/env python3
"""Writes the book seeds of the ZIP-level fuzz targets: reduced copies of a few of the
shared sample books (../shared/corpus beside the repository), plain and marked.

A reduced copy keeps every entry of the book and its package documents, but cuts media
(images, audio, video, fonts) to their first bytes, every other document to its first
lines and long manifests to their first items, so a seed stays a few kilobytes while the fuzzer starts from the
shapes real books have. The marked copy is made as the corpus tests make one: the marker
entry "META-INF/vireodrm.pkgdna" is added, and every XHTML, HTML and CSS item is stored
deflate-compressed by the package itself with an encryption.xml record naming
Compression Method 8 and its OriginalLength.

Seeds go to the targets that read ZIP files: as ZIP bytes for engine_zip_archive and
core_zip, as the text form of fuzz/input_file.h for engine_api, engine_container and
core_open, and behind the quirk byte for engine_remote_archive.

    fuzz/corpus/make_book_seeds.py [CORPUS]
"""
import io
import os
import re
import sys
import zipfile
import zlib

BOOKS = [
    "childrens-media-query",  # media queries, NCX
    "cole-voyage-of-life",  # fixed layout
    "georgia-pls-ssml",  # pronunciation lexicons, SSML
    "haruko-ahl",  # vertical writing, NCX
    "mymedia_lite",  # audio and video
    "page-blanche-bitmaps-in-spine",  # images in the spine
    "quiz-bindings",  # bindings, scripts
    "regime-anticancer-arabic",  # right to left
    "svg-in-spine",  # SVG in the spine
    "wasteland-otf-obf",  # obfuscated fonts, encryption.xml
]
# A few of them for the targets that need fewer: each seed there costs more per run.
FEW = ["haruko-ahl", "mymedia_lite", "wasteland-otf-obf"]

TEXT = (".xhtml", ".html", ".htm", ".css", ".svg", ".smil", ".js", ".xml", ".pls", ".ncx", ".opf", ".txt")
MARKED = (".xhtml", ".html", ".htm", ".css")
MEDIA_BYTES = 8
# The first few documents keep their head and the start of their body, the others only
# their first lines.
FULLER_DOCUMENTS = 3
DOCUMENT_BYTES = 300
OTHER_DOCUMENT_BYTES = 100
PACKAGE_BYTES = 3500
NAVIGATION_BYTES = 1000
AES = "http://www.w3.org/2001/04/xmlenc#aes256-cbc"


def cut(data, limit):
    """The first `limit` bytes, ending after a tag where one ends near there."""
    if len(data) <= limit:
        return data
    head = data[:limit]
    end = head.rfind(b">")
    return head[: end + 1] if end > limit // 2 else head


def reduce_package(opf):
    """The package document with its manifest and spine cut to their first entries."""
    if len(opf) <= PACKAGE_BYTES:
        return opf
    text = opf.decode("utf-8", "replace")
    for tag, keep in (("item", 20), ("itemref", 10)):
        seen = 0

        def first_only(match):
            nonlocal seen
            seen += 1
            return match.group(0) if seen <= keep else ""

        text = re.sub(r"<%s\b[^>]*/>\s*" % tag, first_only, text)
    return cut(text.encode("utf-8"), PACKAGE_BYTES)


def reduced_entries(path):
    """(name, data) of the reduced copy, in the book's order; directories left out."""
    book = zipfile.ZipFile(path)
    entries = []
    documents = 0
    for info in book.infolist():
        name = info.filename
        if name.endswith("/"):
            continue
        data = book.read(info)
        lower = name.lower()
        if name == "mimetype" or name.startswith("META-INF/"):
            pass
        elif lower.endswith(".opf"):
            data = reduce_package(data)
        elif lower.endswith(".ncx") or "nav" in os.path.basename(lower) or "toc" in os.path.basename(lower):
            data = cut(data, NAVIGATION_BYTES)
        elif lower.endswith(TEXT):
            documents += 1
            data = cut(data, DOCUMENT_BYTES if documents <= FULLER_DOCUMENTS else OTHER_DOCUMENT_BYTES)
        else:
            data = data[:MEDIA_BYTES]
        entries.append((name, data))
    return entries


def marked(entries):
    """The marked copy: (name, data, stored raw deflate) of every entry."""
    out, records, existing = [], "", None
    for name, data in entries:
        if name == "META-INF/encryption.xml":
            existing = data.decode("utf-8")
            continue
        if name.lower().endswith(MARKED) and not name.startswith("META-INF/"):
            packer = zlib.compressobj(6, zlib.DEFLATED, -15)
            out.append((name, packer.compress(data) + packer.flush(), True))
            records += (
                '<enc:EncryptedData><enc:EncryptionMethod Algorithm="%s"/><enc:EncryptionProperties>'
                '<enc:EncryptionProperty><c:Compression Method="8" OriginalLength="%d"/></enc:EncryptionProperty>'
                '</enc:EncryptionProperties><enc:CipherData><enc:CipherReference URI="%s"/></enc:CipherData>'
                "</enc:EncryptedData>" % (AES, len(data), name)
            )
        else:
            out.append((name, data, False))
    encryption = (
        '<encryption xmlns="urn:oasis:names:tc:opendocument:xmlns:container" '
        'xmlns:enc="http://www.w3.org/2001/04/xmlenc#" '
        'xmlns:c="http://www.idpf.org/2016/encryption#compression">' + records + "</encryption>"
    )
    if existing and "</encryption>" in existing:
        # The book's own records (font obfuscation) stay; ours join them, declaring the
        # prefixes they use, which the book's document may not.
        at = existing.rindex("</encryption>")
        records = (
            '<enc:EncryptedData xmlns:enc="http://www.w3.org/2001/04/xmlenc#" '
            'xmlns:c="http://www.idpf.org/2016/encryption#compression"'
        ).join(records.split("<enc:EncryptedData"))
        encryption = existing[:at] + records + existing[at:]
    out.append(("META-INF/encryption.xml", encryption.encode("utf-8"), False))
    out.append(("META-INF/vireodrm.pkgdna", b"dna", False))
    return out


def zip_bytes(entries):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as zip:
        for name, data, stored in entries:
            info = zipfile.ZipInfo(name, (2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_STORED if stored or name == "mimetype" else zipfile.ZIP_DEFLATED
            zip.writestr(info, data)
    return buffer.getvalue()


def text_form(entries):
    """The text form of input_file.h; None when an entry's bytes would read back otherwise."""
    out = b""
    for name, data, stored in entries:
        if data.startswith((b"== ", b"=z ")) or b"\n== " in data or b"\n=z " in data:
            return None
        # The reader ends every entry but one at the end of the input with the line break
        # before the next header: data without a final one gets one more byte.
        header = b"== " if stored or name == "mimetype" else b"=z "
        out += header + name.encode("utf-8") + b"\n" + data + (b"" if data.endswith(b"\n") else b"\n")
    return out


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    corpus = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "../../../shared/corpus/epub3-samples")
    for book in BOOKS:
        plain = [(n, d, False) for n, d in reduced_entries(os.path.join(corpus, book + ".epub"))]
        for suffix, entries in (("", plain), ("-marked", marked([(n, d) for n, d, _ in plain]))):
            name = "book-" + book + suffix
            text = text_form(entries)
            if text is None:
                print("skipped %s: a line of its data reads as an entry header" % name, file=sys.stderr)
            else:
                for target in ("engine_api", "engine_container", "core_open"):
                    write(os.path.join(here, target, name + ".txt"), text)
                if book in FEW:
                    write(os.path.join(here, "engine_remote_archive", name + ".txt"), b"\0" + text)
            if book in FEW:
                for target in ("engine_zip_archive", "core_zip"):
                    write(os.path.join(here, target, name + ".epub"), zip_bytes(entries))


if __name__ == "__main__":
    main()
