// Marked packages (read through the package engine) built as an attacker would, each a few
// kilobytes: bombs behind a declared length or a ZIP entry, forged sizes, many items or
// records. The package document is "EPUB/package.opf"; every chapter lies beside it.
#pragma once

#include <cstdint>
#include <string>

#include "epub_fixture.h"
#include "test_support/internal_subsets.h"
#include "test_support/zip_writer.h"

namespace vizavev::testing {

inline constexpr uint64_t kMiB = uint64_t{1} << 20;
inline constexpr const char* kHostileOpf = "EPUB/package.opf";

// A marked package listing `manifest` (item elements, "c1" among them) and the spine
// `spine`, with the EncryptedData elements `records` when there are any. Callers add the
// entries.
inline test_support::ZipWriter marked_package(const std::string& manifest, const std::string& records = "",
                                              const std::string& spine = R"(<itemref idref="c1"/>)") {
  test_support::ZipWriter zip = epub_zip(opf_xml("<dc:title>Hostile</dc:title>", manifest, spine), kHostileOpf);
  if (!records.empty()) zip.add("META-INF/encryption.xml", encryption_xml(records));
  zip.add("META-INF/vireodrm.pkgdna", "dna");
  return zip;
}

inline std::string item(const std::string& id, const std::string& href,
                        const std::string& media_type = "application/xhtml+xml", const std::string& extra = "") {
  return test_support::Item(id, href, media_type, extra);
}

// The record of the chapter `name` (beside the package document) that the package stores
// deflate-compressed, declaring `declared` bytes.
inline std::string compressed_record(const std::string& name, uint64_t declared) {
  return encrypted_data("EPUB/" + name, kAesAlgorithm, static_cast<long>(declared));
}

// Its entry: raw deflate of `size` zero bytes, deflated again as a ZIP entry, so that a
// gigabyte costs a few kilobytes of file.
inline void add_compressed_zeros(test_support::ZipWriter& zip, const std::string& name, uint64_t size) {
  zip.add("EPUB/" + name, test_support::ZipWriter::deflate_zeros(size));
}

// `count` chapters "c1.xhtml", "c2.xhtml"..., each inflating to `size` bytes as declared.
inline test_support::ZipWriter chapter_bombs(int count, uint64_t size) {
  std::string manifest, records;
  for (int i = 1; i <= count; ++i) {
    const std::string name = "c" + std::to_string(i) + ".xhtml";
    manifest += item("c" + std::to_string(i), name);
    records += compressed_record(name, size);
  }
  test_support::ZipWriter zip = marked_package(manifest, records);
  for (int i = 1; i <= count; ++i) add_compressed_zeros(zip, "c" + std::to_string(i) + ".xhtml", size);
  return zip;
}

// `count` chapters "c1.xhtml", "c2.xhtml"..., all in the spine, each stored as the raw
// deflate of the `size` zero bytes it declares, as the product's packager stores them: a
// package of about count * size / 1000 bytes that truly holds what it declares.
inline test_support::ZipWriter honest_chapters(int count, uint64_t size) {
  std::string manifest, records, spine;
  for (int i = 1; i <= count; ++i) {
    const std::string id = "c" + std::to_string(i);
    manifest += item(id, id + ".xhtml");
    records += compressed_record(id + ".xhtml", size);
    spine += "<itemref idref=\"" + id + "\"/>";
  }
  test_support::ZipWriter zip = marked_package(manifest, records, spine);
  const std::string chapter = test_support::ZipWriter::deflate_zeros(size);
  for (int i = 1; i <= count; ++i) {
    zip.add("EPUB/c" + std::to_string(i) + ".xhtml", chapter, test_support::ZipWriter::kStored);
  }
  return zip;
}

// A package whose cover image, listed in no record, is a ZIP entry inflating to `size`.
inline test_support::ZipWriter cover_bomb(uint64_t size) {
  test_support::ZipWriter zip =
      marked_package(item("c1", "c1.xhtml") + item("cover", "cover.png", "image/png", "properties=\"cover-image\""));
  zip.add("EPUB/c1.xhtml", "<html><body>words</body></html>");
  zip.add_zeros("EPUB/cover.png", size);
  return zip;
}

// A package listing "../META-INF/big%252Ebin": the reading core decodes it once to
// "META-INF/big%2Ebin", which names no entry, and the engine's raw road decodes it again
// to "META-INF/big.bin", whose central-directory size claims `recorded` bytes for 22.
inline test_support::ZipWriter forged_size(uint64_t recorded, test_support::ZipWriter::Method method) {
  test_support::ZipWriter zip =
      marked_package(item("c1", "c1.xhtml") + item("big", "../META-INF/big%252Ebin", "application/octet-stream"));
  zip.add("EPUB/c1.xhtml", "<html><body>words</body></html>");
  zip.add("META-INF/big.bin", "twenty-two real bytes.", method, static_cast<int64_t>(recorded));
  return zip;
}

// A package whose encryption.xml lists `count` records, each for a resource of its own
// that the archive does not hold.
inline test_support::ZipWriter encryption_records(int count) {
  std::string records;
  records.reserve(static_cast<size_t>(count) * 160);
  for (int i = 0; i < count; ++i) records += encrypted_data("EPUB/r" + std::to_string(i) + ".xhtml", kAesAlgorithm);
  test_support::ZipWriter zip = marked_package(item("c1", "c1.xhtml"), records);
  zip.add("EPUB/c1.xhtml", "<html><body>words</body></html>");
  return zip;
}

// A package whose encryption.xml has the internal subset `subset`, or the document type
// declaration `doctype`, and holds `body` before the record of its one chapter, which the
// package stores as it is.
inline test_support::ZipWriter encryption_with_doctype(const std::string& doctype, const std::string& body = "") {
  test_support::ZipWriter zip = marked_package(item("c1", "c1.xhtml"));
  zip.add("META-INF/encryption.xml",
          test_support::WithDoctype(encryption_xml(body + compressed_record("c1.xhtml", 31)), doctype));
  zip.add("EPUB/c1.xhtml", "<html><body>words</body></html>");
  return zip;
}

inline test_support::ZipWriter encryption_with_subset(const test_support::InternalSubset& subset) {
  const std::string xml = encryption_xml(compressed_record("c1.xhtml", 31));
  test_support::ZipWriter zip = marked_package(item("c1", "c1.xhtml"));
  zip.add("META-INF/encryption.xml", test_support::WithSubset(xml, "encryption", subset));
  zip.add("EPUB/c1.xhtml", "<html><body>words</body></html>");
  return zip;
}

// A package of `count` chapters, each an entry of its own.
inline test_support::ZipWriter many_items(int count) {
  std::string manifest;
  manifest.reserve(static_cast<size_t>(count) * 80);
  for (int i = 1; i <= count; ++i) manifest += item("c" + std::to_string(i), "c" + std::to_string(i) + ".xhtml");
  test_support::ZipWriter zip = marked_package(manifest);
  for (int i = 1; i <= count; ++i)
    zip.add("EPUB/c" + std::to_string(i) + ".xhtml", "<p>" + std::to_string(i) + "</p>");
  return zip;
}

}  // namespace vizavev::testing
