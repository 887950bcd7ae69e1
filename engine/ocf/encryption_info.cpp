/*
 * Reads one EncryptedData element of a parsed XML tree into an EncryptionInfo record by running
 * XPath queries relative to that element. ParsePathOnly takes only the CipherReference URI.
 * ParseXML takes the algorithm, the URI and the optional compression values, and it sets parsed_
 * only when every check passes. Each query goes through FirstString, which runs over the node's
 * own document with the EncryptedData namespaces and keeps the first match only.
 */
#include "engine/ocf/encryption_info.h"

#include <algorithm>
#include <optional>

#include "engine/xml/namespaces.h"
#include "engine/xml/node.h"
#include "engine/xml/xpath_wrangler.h"

namespace vro {
namespace {

// The first value the query gives for the EncryptedData element `node`, if any.
std::optional<std::string> FirstString(const std::shared_ptr<xml::Node>& node, const std::string& query) {
  auto values = XPathWrangler(node->Document(), xml::EncryptedDataNamespaces()).Strings(query, node);
  if (values.empty()) return std::nullopt;
  return std::move(values.front());
}

bool AllDigits(const std::string& text) {
  // An empty string counts as all digits, so an empty OriginalLength passes this check.
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

EncryptionInfo::EncryptionInfo(const std::shared_ptr<Container>& owner, std::shared_ptr<xml::Document> document,
                               std::shared_ptr<xml::Node> node)
    : OwnedBy<Container>(owner), document_(std::move(document)), node_(std::move(node)) {}

bool EncryptionInfo::ParsePathOnly(const std::shared_ptr<xml::Node>& node) {
  auto uri = FirstString(node, "./enc:CipherData/enc:CipherReference/@URI");
  if (!uri) return false;
  path_ = std::move(*uri);
  return true;
}

bool EncryptionInfo::ParseXML(const std::shared_ptr<xml::Node>& node) {
  // A null node fails before any query runs.
  if (!node) return false;
  auto algorithm = FirstString(node, "./enc:EncryptionMethod/@Algorithm");
  if (!algorithm) return false;
  algorithm_ = std::move(*algorithm);
  if (!ParsePathOnly(node)) return false;
  const char kCompression[] = "./enc:EncryptionProperties/enc:EncryptionProperty/ns:Compression/";
  // When the document has no Compression Method, the method becomes "0".
  compression_method_ = FirstString(node, std::string(kCompression) + "@Method").value_or("0");
  if (auto length = FirstString(node, std::string(kCompression) + "@OriginalLength")) {
    // This failure comes after the algorithm, path and method are already set, so those fields
    // keep their new values while parsed_ stays false.
    if (!AllDigits(*length)) return false;
    original_length_ = std::move(*length);
  }
  parsed_ = true;
  return true;
}

}  // namespace vro
