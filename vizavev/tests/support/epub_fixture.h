// Small EPUB fixtures: a ZIP holding mimetype, a container.xml that points at the OPF, and
// the OPF; tests add their content entries and write it with write_zip_fixture.
#pragma once

#include <string>

#include "test_support/package_builder.h"
#include "test_support/zip_writer.h"

namespace vizavev::testing {

// The texts come from the shared package builder.
inline std::string container_xml(const std::string& opf_path) { return test_support::ContainerXml({opf_path}); }

// An OPF package document from its three parts (inner XML of metadata, manifest, spine).
inline std::string opf_xml(const std::string& metadata, const std::string& manifest, const std::string& spine,
                           const std::string& spine_attrs = "") {
  return test_support::OpfXml(R"(version="3.0")", metadata, manifest, spine, spine_attrs);
}

inline test_support::ZipWriter epub_zip(const std::string& opf, const std::string& opf_path = "OEBPS/content.opf") {
  test_support::ZipWriter zip;
  zip.add("mimetype", "application/epub+zip", test_support::ZipWriter::kStored);
  zip.add("META-INF/container.xml", container_xml(opf_path));
  zip.add(opf_path, opf);
  return zip;
}

inline std::string encryption_xml(const std::string& body) { return test_support::EncryptionXml(body); }

// One EncryptedData element; `original_length` < 0 leaves out the Compression element.
inline std::string encrypted_data(const std::string& uri, const std::string& algorithm, long original_length = -1) {
  return test_support::EncryptedData(uri, algorithm,
                                     original_length < 0 ? ""
                                                         : test_support::Deflated(std::to_string(original_length)));
}

inline constexpr const char* kBase64Algorithm = "urn:x-vireoviewer:base64";
inline constexpr const char* kAesAlgorithm = "http://www.w3.org/2001/04/xmlenc#aes256-cbc";

}  // namespace vizavev::testing
