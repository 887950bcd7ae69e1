#include "vizavev/codec/encryption.h"

#include <optional>
#include <vector>

#include "base/text.h"
#include "vizavev/publication/paths.h"
#include "vizavev/xml/xml.h"

namespace vizavev::codec {
namespace {

// The first element of each kind a record is read from, among the descendants of one
// EncryptedData element in document order.
struct RecordParts {
  std::optional<xml::Element> reference;    // CipherReference (XML Encryption)
  std::optional<xml::Element> method;       // EncryptionMethod (XML Encryption)
  std::optional<xml::Element> compression;  // Compression (compression namespace)
  bool complete() const { return reference && method && compression; }
};

// Fills `parts` in one walk below `element`, stopping once all are found. The XML layer
// bounds the nesting depth, and with it this recursion.
void find_parts(const xml::Element& element, RecordParts& parts) {
  for (auto node = element.first_node(); node && !parts.complete(); node = node->next()) {
    if (!node->is_element()) continue;
    const xml::Element child = node->element();
    const std::string_view local = child.local_name();
    if (!parts.reference && local == "CipherReference" && child.namespace_uri() == kXmlEncNamespace) {
      parts.reference = child;
    } else if (!parts.method && local == "EncryptionMethod" && child.namespace_uri() == kXmlEncNamespace) {
      parts.method = child;
    } else if (!parts.compression && local == "Compression" && child.namespace_uri() == kCompressionNamespace) {
      parts.compression = child;
    }
    find_parts(child, parts);
  }
}

// Both maps from one parse: every algorithm, and every declared length.
struct Listed {
  AlgorithmMap algorithms;
  LengthMap lengths;
};

Listed read_listed(std::string_view document) {
  Listed listed;
  auto doc = xml::Document::parse(document, kEncryptionPath);
  if (!doc.ok()) return listed;
  for (const xml::Element& data : doc->all("EncryptedData")) {
    if (data.namespace_uri() != kXmlEncNamespace) continue;
    RecordParts parts;
    find_parts(data, parts);
    if (!parts.reference) continue;
    const auto uri = parts.reference->attr("URI");
    if (!uri) continue;
    const std::string path = publication::zip_entry_path(*uri);
    if (parts.method) {
      if (auto algorithm = parts.method->attr("Algorithm")) listed.algorithms[path] = *algorithm;
    }
    if (parts.compression) {
      const auto original = parts.compression->attr("OriginalLength");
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
