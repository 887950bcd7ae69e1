#include "codec/encryption.h"

#include <optional>
#include <vector>

#include "base/text.h"
#include "publication/paths.h"
#include "xml/xml.h"

namespace vizavev::codec {
namespace {

std::optional<xml::Element> first_in(const xml::Element& parent, std::string_view local, std::string_view ns) {
  for (const xml::Element& e : parent.descendants(local)) {
    if (e.namespace_uri() == ns) return e;
  }
  return std::nullopt;
}

// Both maps from one parse: every algorithm, and every declared length.
struct Listed {
  AlgorithmMap algorithms;
  LengthMap lengths;
};

Listed read_listed(std::string_view document) {
  Listed listed;
  auto doc = xml::Document::parse(document);
  if (!doc.ok()) return listed;
  for (const xml::Element& data : doc->all("EncryptedData")) {
    if (data.namespace_uri() != kXmlEncNamespace) continue;
    const auto reference = first_in(data, "CipherReference", kXmlEncNamespace);
    if (!reference) continue;
    const auto uri = reference->attr("URI");
    if (!uri) continue;
    const std::string path = publication::zip_entry_path(*uri);
    if (const auto method = first_in(data, "EncryptionMethod", kXmlEncNamespace)) {
      if (auto algorithm = method->attr("Algorithm")) listed.algorithms[path] = std::move(*algorithm);
    }
    if (const auto compression = first_in(data, "Compression", kCompressionNamespace)) {
      const auto original = compression->attr("OriginalLength");
      if (const auto length = original ? base::parse_unsigned_decimal(*original) : std::nullopt) {
        listed.lengths[path] = *length;
      }
    }
  }
  return listed;
}

// The entries the resource reader acts on: AES-256-CBC (refused) and base64 (decoded).
AlgorithmMap acted_on(AlgorithmMap algorithms) {
  std::erase_if(algorithms, [](const auto& entry) {
    return entry.second != kAes256CbcAlgorithm && entry.second != kBase64Algorithm;
  });
  return algorithms;
}

}  // namespace

AlgorithmMap parse_encryption_xml(std::string_view document) { return read_listed(document).algorithms; }

AlgorithmMap protection_entries(std::string_view document) { return acted_on(read_listed(document).algorithms); }

LengthMap declared_lengths(std::string_view document) { return read_listed(document).lengths; }

EncryptionMaps encryption_maps(std::string_view document) {
  Listed listed = read_listed(document);
  return {acted_on(std::move(listed.algorithms)), std::move(listed.lengths)};
}

}  // namespace vizavev::codec
