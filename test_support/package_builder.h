// Small packages written by the tests themselves: the texts of container.xml, a package
// document and encryption.xml, and PackageBuilder, which puts a whole package together (a
// container.xml, a package document listing the items, the items' entries, and
// encryption.xml records for items stored deflate-compressed by the package itself).
#pragma once

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "test_support/zip_writer.h"

namespace test_support {

// META-INF/container.xml naming `full_paths` as package documents; no version attribute
// when `version` is empty.
inline std::string ContainerXml(const std::vector<std::string>& full_paths, const std::string& version = "1.0") {
  std::string xml = R"(<?xml version="1.0"?><container xmlns="urn:oasis:names:tc:opendocument:xmlns:container")";
  if (!version.empty()) xml += " version=\"" + version + "\"";
  xml += "><rootfiles>";
  for (const auto& path : full_paths) {
    xml += "<rootfile full-path=\"" + path + "\" media-type=\"application/oebps-package+xml\"/>";
  }
  return xml + "</rootfiles></container>";
}

// A package document from its parts: `root_attributes` on the package element (the Dublin
// Core prefix "dc" is declared there), the inner XML of metadata, manifest and spine, and
// `spine_attributes` on the spine element.
inline std::string OpfXml(const std::string& root_attributes, const std::string& metadata,
                          const std::string& manifest, const std::string& spine,
                          const std::string& spine_attributes = "") {
  return R"(<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" )"
         R"(xmlns:dc="http://purl.org/dc/elements/1.1/")" +
         (root_attributes.empty() ? "" : " " + root_attributes) + "><metadata>" + metadata + "</metadata><manifest>" +
         manifest + "</manifest><spine" + spine_attributes + ">" + spine + "</spine></package>";
}

// A package document whose spine holds the item "c1": `root_attributes` go on the package
// element, `manifest` inside the manifest element.
inline std::string PackageDocument(const std::string& manifest,
                                   const std::string& root_attributes = R"(version="3.0" unique-identifier="uid")",
                                   const std::string& identifier = "urn:x") {
  return OpfXml(root_attributes,
                R"(<dc:identifier id="uid">)" + identifier + "</dc:identifier><dc:title>T</dc:title>", manifest,
                R"(<itemref idref="c1"/>)");
}

inline std::string Item(const std::string& id, const std::string& href,
                        const std::string& media_type = "application/xhtml+xml", const std::string& extra = "") {
  return "<item id=\"" + id + "\" href=\"" + href + "\" media-type=\"" + media_type + "\"" +
         (extra.empty() ? "" : " " + extra) + "/>";
}

// One EncryptedData element of encryption.xml, declaring its own prefix so it can join any
// document: no EncryptionMethod when `algorithm` is empty; `compression` holds the
// attributes of a Compression element ("Method=\"8\" OriginalLength=\"42\""), none when empty.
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

// The Compression attributes of an item stored deflate-compressed; no OriginalLength when
// `original_length` is empty.
inline std::string Deflated(const std::optional<std::string>& original_length) {
  return R"(Method="8")" + (original_length ? R"( OriginalLength=")" + *original_length + "\"" : std::string());
}

// encryption.xml holding `records`. The root declares the prefixes "enc" and "c" (XML
// Encryption, compression) for records written out by hand.
inline std::string EncryptionXml(const std::string& records) {
  return R"(<?xml version="1.0"?><encryption xmlns="urn:oasis:names:tc:opendocument:xmlns:container" )"
         R"(xmlns:enc="http://www.w3.org/2001/04/xmlenc#" xmlns:c="http://www.idpf.org/2016/encryption#compression">)" +
         records + "</encryption>";
}

// Raw deflate (as OCF stores compressed items) or zlib-format data.
inline std::string Deflate(const std::string& data, bool raw = true) {
  if (raw) return ZipWriter::deflate_raw(data);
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
    records_ += EncryptedData(base_ + href, "http://www.w3.org/2001/04/xmlenc#aes256-cbc", Deflated(original_length));
    return *this;
  }
  PackageBuilder& Manifest(const std::string& href, const std::string& media_type) {
    manifest_ += test_support::Item("i" + std::to_string(++ids_), href, media_type);
    return *this;
  }
  // An archive entry that no manifest item lists.
  PackageBuilder& Entry(const std::string& name, const std::string& data) {
    entries_.push_back({name, data, false});
    return *this;
  }
  // A raw EncryptedData record (the prefixes "enc" and "c" are declared by the document).
  PackageBuilder& Record(const std::string& xml) {
    records_ += xml;
    return *this;
  }
  PackageBuilder& OpfText(std::string text) {
    opf_text_ = std::move(text);
    return *this;
  }

  // The package file, after the bytes of `prefix` when there are any.
  void Write(const std::string& path, std::string_view prefix = {}) const {
    ZipWriter(Entries()).write(path, prefix);
  }
  // The same package unpacked into the folder `path`.
  void WriteFolder(const std::string& path) const {
    for (const ZipEntry& entry : Entries()) {
      const std::filesystem::path file = std::filesystem::path(path) / entry.name;
      std::filesystem::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary) << entry.data;
    }
  }

 private:
  std::vector<ZipEntry> Entries() const {
    std::vector<ZipEntry> entries = {
        {"mimetype", "application/epub+zip", true},
        {"META-INF/container.xml", ContainerXml({opf_path_})},
        {opf_path_, opf_text_ ? *opf_text_ : Opf()},
    };
    if (!records_.empty()) entries.push_back({"META-INF/encryption.xml", EncryptionXml(records_)});
    entries.insert(entries.end(), entries_.begin(), entries_.end());
    return entries;
  }

  std::string Opf() const {
    return OpfXml(R"(version="3.0" unique-identifier="id")",
                  R"(<dc:identifier id="id">urn:x:test</dc:identifier><dc:title>Test</dc:title>)"
                  R"(<dc:language>en</dc:language>)",
                  manifest_, "");
  }

  std::string opf_path_, base_, manifest_, records_;
  std::optional<std::string> opf_text_;
  std::vector<ZipEntry> entries_;
  int ids_ = 0;
};

}  // namespace test_support
