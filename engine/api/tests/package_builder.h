// Small packages for the engine interface's tests: a container.xml, a package document
// listing the items, the items' entries, and encryption.xml records for items stored
// deflate-compressed by the package itself.
#pragma once

#include <zlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/io/tests/zip_fixture.h"

namespace vro::testing {

// Raw deflate (as OCF stores compressed items) or zlib-format data.
inline std::string Deflate(const std::string& data, bool raw = true) {
  if (raw) return test_support::ZipWriter::deflate_raw(data);
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
            static_cast<uLong>(data.size()), 6);
  out.resize(size);
  return out;
}

class PackageBuilder {
 public:
  explicit PackageBuilder(std::string opf_path = "OEBPS/content.opf") : opf_path_(std::move(opf_path)) {
    base_ = opf_path_.substr(0, opf_path_.rfind('/') + 1);
  }

  // A manifest item (href relative to the package document) and its entry.
  PackageBuilder& Item(const std::string& href, const std::string& media_type, const std::string& data) {
    Manifest(href, media_type);
    return Entry(base_ + href, data);
  }
  // A manifest item whose entry holds `stored` as it is, declared deflate-compressed with
  // `original_length` (no OriginalLength attribute when empty).
  PackageBuilder& Compressed(const std::string& href, const std::string& media_type, const std::string& stored,
                             std::optional<std::string> original_length) {
    Manifest(href, media_type);
    entries_.push_back({base_ + href, stored, true});
    std::string compression = R"(<c:Compression Method="8")";
    if (original_length) compression += R"( OriginalLength=")" + *original_length + R"(")";
    records_ +=
        R"(<enc:EncryptedData><enc:EncryptionMethod Algorithm="http://www.w3.org/2001/04/xmlenc#aes256-cbc"/>)"
        R"(<enc:CipherData><enc:CipherReference URI=")" +
        base_ + href + R"("/></enc:CipherData><enc:EncryptionProperties><enc:EncryptionProperty>)" + compression +
        R"(/></enc:EncryptionProperty></enc:EncryptionProperties></enc:EncryptedData>)";
    return *this;
  }
  PackageBuilder& Manifest(const std::string& href, const std::string& media_type) {
    manifest_ += R"(<item id="i)" + std::to_string(++ids_) + R"(" href=")" + href + R"(" media-type=")" + media_type +
                 R"("/>)";
    return *this;
  }
  // An archive entry that no manifest item lists.
  PackageBuilder& Entry(const std::string& name, const std::string& data) {
    entries_.push_back({name, data, false});
    return *this;
  }
  // A raw EncryptedData record (its prefixes are declared by the document).
  PackageBuilder& Record(const std::string& xml) {
    records_ += xml;
    return *this;
  }
  PackageBuilder& OpfText(std::string text) {
    opf_text_ = std::move(text);
    return *this;
  }

  // The package file, after the bytes of `prefix` when there are any.
  void Write(const std::string& path, std::string_view prefix = {}) const { WriteZip(path, Entries(), prefix); }
  // The same package unpacked into the folder `path`.
  void WriteFolder(const std::string& path) const {
    for (const ZipEntry& entry : Entries()) {
      const std::filesystem::path file = std::filesystem::path(path) / entry.name;
      std::filesystem::create_directories(file.parent_path());
      WriteFile(file, entry.data);
    }
  }

 private:
  std::vector<ZipEntry> Entries() const {
    std::vector<ZipEntry> entries = {
        {"mimetype", "application/epub+zip", true},
        {"META-INF/container.xml",
         R"(<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">)"
         R"(<rootfiles><rootfile full-path=")" +
             opf_path_ + R"(" media-type="application/oebps-package+xml"/></rootfiles></container>)"},
        {opf_path_, opf_text_ ? *opf_text_ : Opf()},
    };
    if (!records_.empty()) {
      entries.push_back(
          {"META-INF/encryption.xml", R"(<encryption xmlns="urn:oasis:names:tc:opendocument:xmlns:container" )"
                                      R"(xmlns:enc="http://www.w3.org/2001/04/xmlenc#" )"
                                      R"(xmlns:c="http://www.idpf.org/2016/encryption#compression">)" +
                                          records_ + "</encryption>"});
    }
    entries.insert(entries.end(), entries_.begin(), entries_.end());
    return entries;
  }

  std::string Opf() const {
    return R"(<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="id">)"
           R"(<metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:identifier id="id">urn:x:test</dc:identifier>)"
           R"(<dc:title>Test</dc:title><dc:language>en</dc:language></metadata><manifest>)" +
           manifest_ + "</manifest><spine/></package>";
  }

  std::string opf_path_, base_, manifest_, records_;
  std::optional<std::string> opf_text_;
  std::vector<ZipEntry> entries_;
  int ids_ = 0;
};

}  // namespace vro::testing
