// Small EPUB fixtures: a ZIP holding mimetype, a container.xml that points at the OPF, and
// the OPF; tests add their content entries and write it with write_zip_fixture.
#pragma once

#include <string>

#include "test_support/zip_writer.h"

namespace vizavev::testing {

inline std::string container_xml(const std::string& opf_path) {
  return R"(<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">)"
         R"(<rootfiles><rootfile full-path=")" +
         opf_path +
         R"(" media-type="application/oebps-package+xml"/>)"
         R"(</rootfiles></container>)";
}

// An OPF package document from its three parts (inner XML of metadata, manifest, spine).
inline std::string opf_xml(const std::string& metadata, const std::string& manifest, const std::string& spine,
                           const std::string& spine_attrs = "") {
  return R"(<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0" )"
         R"(xmlns:dc="http://purl.org/dc/elements/1.1/"><metadata>)" +
         metadata + "</metadata><manifest>" + manifest + "</manifest><spine" + spine_attrs + ">" + spine +
         "</spine></package>";
}

inline test_support::ZipWriter epub_zip(const std::string& opf, const std::string& opf_path = "OEBPS/content.opf") {
  test_support::ZipWriter zip;
  zip.add("mimetype", "application/epub+zip", test_support::ZipWriter::kStored);
  zip.add("META-INF/container.xml", container_xml(opf_path));
  zip.add(opf_path, opf);
  return zip;
}

inline std::string encryption_xml(const std::string& body) {
  return R"(<encryption xmlns="urn:oasis:names:tc:opendocument:xmlns:container" )"
         R"(xmlns:enc="http://www.w3.org/2001/04/xmlenc#" xmlns:c="http://www.idpf.org/2016/encryption#compression">)" +
         body + "</encryption>";
}

// One EncryptedData element; `original_length` < 0 leaves out the Compression element.
inline std::string encrypted_data(const std::string& uri, const std::string& algorithm, long original_length = -1) {
  std::string out = R"(<enc:EncryptedData><enc:EncryptionMethod Algorithm=")" + algorithm + R"("/>)";
  if (original_length >= 0) {
    out += R"(<enc:EncryptionProperties><enc:EncryptionProperty><c:Compression Method="8" OriginalLength=")" +
           std::to_string(original_length) + R"("/></enc:EncryptionProperty></enc:EncryptionProperties>)";
  }
  return out + R"(<enc:CipherData><enc:CipherReference URI=")" + uri + R"("/></enc:CipherData></enc:EncryptedData>)";
}

inline constexpr const char* kBase64Algorithm = "urn:x-vireoviewer:base64";
inline constexpr const char* kAesAlgorithm = "http://www.w3.org/2001/04/xmlenc#aes256-cbc";

}  // namespace vizavev::testing
