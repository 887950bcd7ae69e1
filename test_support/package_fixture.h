// Test-side fixtures for the engine: publications written by the test itself, as ZIP
// files or folder trees, in a temporary folder removed afterwards.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/io/byte_stream.h"
#include "engine/opf/manifest_item.h"
#include "engine/opf/package.h"
#include "test_support/zip_writer.h"

namespace vro::testing {

struct Entry {
  std::string name;
  std::string data;
  bool deflate = true;
  std::int64_t recorded_size = -1;  // the size the headers record, when not the data's
};

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vireo-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The ZIP of `entries`, after the bytes of `prefix` (ZipWriter::bytes).
inline void WriteZip(const std::filesystem::path& file, const std::vector<Entry>& entries,
                     std::string_view prefix = {}) {
  test_support::ZipWriter zip;
  for (const auto& entry : entries) {
    zip.add(entry.name, entry.data,
            entry.deflate ? test_support::ZipWriter::kDeflate : test_support::ZipWriter::kStored,
            entry.recorded_size);
  }
  zip.write(file, prefix);
}

inline void WriteFolder(const std::filesystem::path& folder, const std::vector<Entry>& entries) {
  for (const auto& entry : entries) {
    const auto file = folder / entry.name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << entry.data;
  }
}

inline std::string ContainerXml(const std::vector<std::string>& full_paths, const std::string& version = "1.0") {
  std::string xml = R"(<?xml version="1.0"?><container xmlns="urn:oasis:names:tc:opendocument:xmlns:container")";
  if (!version.empty()) xml += " version=\"" + version + "\"";
  xml += "><rootfiles>";
  for (const auto& path : full_paths) {
    xml += "<rootfile full-path=\"" + path + "\" media-type=\"application/oebps-package+xml\"/>";
  }
  return xml + "</rootfiles></container>";
}

// A package document: `root_attributes` go on the package element, `manifest` inside the
// manifest element.
inline std::string PackageDocument(const std::string& manifest,
                                   const std::string& root_attributes = R"(version="3.0" unique-identifier="uid")",
                                   const std::string& identifier = "urn:x") {
  return R"(<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" )" + root_attributes +
         R"(><metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:identifier id="uid">)" + identifier +
         "</dc:identifier><dc:title>T</dc:title></metadata><manifest>" + manifest +
         R"(</manifest><spine><itemref idref="c1"/></spine></package>)";
}

inline std::string Item(const std::string& id, const std::string& href,
                        const std::string& media_type = "application/xhtml+xml", const std::string& extra = "") {
  return "<item id=\"" + id + "\" href=\"" + href + "\" media-type=\"" + media_type + "\"" +
         (extra.empty() ? "" : " " + extra) + "/>";
}

// One EncryptedData element of encryption.xml.
inline std::string EncryptedData(const std::string& uri,
                                 const std::string& algorithm = "http://www.idpf.org/2008/embedding",
                                 const std::string& compression = "") {
  std::string xml = R"(<enc:EncryptedData xmlns:enc="http://www.w3.org/2001/04/xmlenc#">)";
  if (!algorithm.empty()) xml += "<enc:EncryptionMethod Algorithm=\"" + algorithm + "\"/>";
  xml += "<enc:CipherData><enc:CipherReference URI=\"" + uri + "\"/></enc:CipherData>";
  if (!compression.empty()) {
    xml +=
        R"(<enc:EncryptionProperties><enc:EncryptionProperty><Compression xmlns="http://www.idpf.org/2016/encryption#compression" )" +
        compression + "/></enc:EncryptionProperty></enc:EncryptionProperties>";
  }
  return xml + "</enc:EncryptedData>";
}

inline std::string EncryptionXml(const std::string& records) {
  return R"(<?xml version="1.0"?><encryption xmlns="urn:oasis:names:tc:opendocument:xmlns:container">)" + records +
         "</encryption>";
}

// The whole of a stream.
inline std::string ReadAll(ByteStream& stream) {
  std::string bytes;
  std::string buffer(1 << 16, '\0');
  while (size_t n = stream.ReadBytes(buffer.data(), buffer.size())) bytes.append(buffer.data(), n);
  return bytes;
}

// The item's bytes through its package's filter chain, as the engine interface reads
// them; nothing when the archive has no entry for the item.
inline std::optional<std::string> ReadThroughChain(const Package& package,
                                                   const std::shared_ptr<ManifestItem>& item) {
  auto raw = item->Reader();
  if (!raw || !raw->IsOpen()) return std::nullopt;
  auto* seekable = dynamic_cast<SeekableByteStream*>(raw.get());
  if (!seekable) return std::nullopt;
  raw.release();
  return ReadAll(*package.GetFilterChainByteStream(item, std::unique_ptr<SeekableByteStream>(seekable)));
}

}  // namespace vro::testing
