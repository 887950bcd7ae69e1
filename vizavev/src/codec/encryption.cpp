#include "codec/encryption.h"

#include <charconv>
#include <optional>
#include <vector>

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

// Calls `visit` with every EncryptedData element and its resource's archive path.
template <class Visit>
void for_each_encrypted(std::string_view document, Visit visit) {
  auto doc = xml::Document::parse(document);
  if (!doc.ok()) return;
  for (const xml::Element& data : doc->all("EncryptedData")) {
    if (data.namespace_uri() != kXmlEncNamespace) continue;
    const auto reference = first_in(data, "CipherReference", kXmlEncNamespace);
    if (!reference) continue;
    const auto uri = reference->attr("URI");
    if (!uri) continue;
    visit(data, publication::zip_entry_path(*uri));
  }
}

std::optional<uint64_t> parse_length(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

AlgorithmMap parse_encryption_xml(std::string_view document) {
  AlgorithmMap algorithms;
  for_each_encrypted(document, [&](const xml::Element& data, std::string path) {
    const auto method = first_in(data, "EncryptionMethod", kXmlEncNamespace);
    if (!method) return;
    auto algorithm = method->attr("Algorithm");
    if (algorithm) algorithms[std::move(path)] = std::move(*algorithm);
  });
  return algorithms;
}

AlgorithmMap protection_entries(std::string_view document) {
  AlgorithmMap algorithms = parse_encryption_xml(document);
  std::erase_if(algorithms, [](const auto& entry) {
    return entry.second != kAes256CbcAlgorithm && entry.second != kBase64Algorithm;
  });
  return algorithms;
}

LengthMap declared_lengths(std::string_view document) {
  LengthMap lengths;
  for_each_encrypted(document, [&](const xml::Element& data, std::string path) {
    const auto compression = first_in(data, "Compression", kCompressionNamespace);
    if (!compression) return;
    const auto original = compression->attr("OriginalLength");
    if (!original) return;
    if (const auto length = parse_length(*original)) lengths[std::move(path)] = *length;
  });
  return lengths;
}

}  // namespace vizavev::codec
