// Marked copies of real books, as the product's packager makes them: the marker entry
// "META-INF/vireodrm.pkgdna" is added, and every XHTML, HTML and CSS item is stored
// deflate-compressed by the package itself (a stored ZIP entry holding raw deflate data)
// with an encryption.xml record naming Compression Method 8 and its OriginalLength. Such
// items read right only through the engine's decompression filter.
#pragma once

#include <string>
#include <vector>

#include "epub_fixture.h"
#include "test_support/zip_writer.h"
#include "vizavev/zip/zip_archive.h"

namespace vizavev::testing {

struct MarkedCopy {
  std::vector<std::string> compressed;  // archive paths of the items stored compressed
};

inline bool stored_compressed_in_marked_copy(const std::string& name) {
  for (const char* ext : {".xhtml", ".html", ".htm", ".css"}) {
    if (name.size() > std::string(ext).size() && name.ends_with(ext) && !name.starts_with("META-INF/")) return true;
  }
  return false;
}

// Writes the marked copy of the EPUB at `original` to `copy`; empty `error` on success.
inline MarkedCopy write_marked_copy(const std::string& original, const std::string& copy, std::string& error) {
  MarkedCopy marked;
  auto archive = zip::Archive::open(original);
  if (!archive.ok()) {
    error = archive.error();
    return marked;
  }
  test_support::ZipWriter zip;
  std::string records, existing_encryption;
  for (const auto& entry : archive->entries()) {
    const std::string name(entry.name);
    auto data = archive->read(entry);
    if (!data.ok()) {
      error = name + ": " + data.error();
      return marked;
    }
    if (name == "META-INF/encryption.xml") {
      existing_encryption = *data;
    } else if (stored_compressed_in_marked_copy(name)) {
      const std::string deflated = test_support::ZipWriter::deflate_raw(*data);
      const auto crc = static_cast<uint32_t>(
          ::crc32(0, reinterpret_cast<const Bytef*>(deflated.data()), static_cast<uInt>(deflated.size())));
      zip.add_raw(name, test_support::ZipWriter::kStored, deflated, deflated.size(), crc);
      // The record declares its own prefixes, so it can join a document that has none.
      records += encrypted_data(name, kAesAlgorithm, static_cast<long>(data->size()));
      marked.compressed.push_back(name);
    } else {
      zip.add(name, *data, name == "mimetype" ? test_support::ZipWriter::kStored : test_support::ZipWriter::kDeflate);
    }
  }
  // The book's own records (font obfuscation) stay; ours join them.
  std::string encryption = encryption_xml(records);
  if (const auto end = existing_encryption.rfind("</encryption>"); end != std::string::npos) {
    encryption = existing_encryption.substr(0, end) + records + existing_encryption.substr(end);
  }
  zip.add("META-INF/encryption.xml", encryption).add("META-INF/vireodrm.pkgdna", "dna");
  zip.write(copy);
  return marked;
}

}  // namespace vizavev::testing
