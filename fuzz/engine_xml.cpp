// The engine's XML layer over arbitrary documents: the parse every package document
// takes (from an archive entry), the prefixed XPath queries of the container, package
// and encryption parsers, every node wrapper's accessors, and a parse whose source fails
// half-way, which must end in the source's own exception. A document past the parser's
// bounds, or with a DTD, is refused with a std::runtime_error, which the engine's callers
// take as they take any failure to open; one that parses declares nothing.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "engine/xml/archive_xml_reader.h"
#include "engine/xml/namespaces.h"
#include "engine/xml/tests/memory_archive.h"
#include "engine/xml/xpath_evaluator.h"
#include "engine/xml/xpath_wrangler.h"
#include "fuzz/check.h"
#include "fuzz/quiet_xml.h"

namespace {

using vro::XPathWrangler;
namespace xml = vro::xml;

struct Query {
  const XPathWrangler::NamespaceMap& (*namespaces)();
  const char* xpath;
};

const Query kQueries[] = {
    {xml::ContainerNamespaces, "/ocf:container/@version"},
    {xml::ContainerNamespaces, "/ocf:container/ocf:rootfiles/ocf:rootfile/@full-path"},
    {xml::ContainerNamespaces, "//ocf:rootfile[@media-type='application/oebps-package+xml']"},
    {xml::PackageNamespaces, "/opf:package/@prefix"},
    {xml::PackageNamespaces, "/opf:package/opf:metadata/dc:title"},
    {xml::PackageNamespaces, "/opf:package/opf:metadata/opf:meta[@refines]"},
    {xml::PackageNamespaces, "/opf:package/opf:manifest/opf:item"},
    {xml::PackageNamespaces, "/opf:package/opf:spine/opf:itemref/@idref"},
    {xml::PackageNamespaces, "//dc:*"},
    {xml::EncryptionNamespaces, "/ocf:encryption/enc:EncryptedData"},
    {xml::EncryptionNamespaces, "//ds:KeyName"},
    {xml::EncryptedDataNamespaces, "//enc:CipherData/enc:CipherReference/@URI"},
    {xml::EncryptedDataNamespaces, "//ns:Compression/@OriginalLength"},
    {xml::ContainerNamespaces, "//@*"},
    {xml::ContainerNamespaces, "//node()"},
    {xml::ContainerNamespaces, "//namespace::*"},
    {xml::ContainerNamespaces, "string(/)"},
    {xml::ContainerNamespaces, "count(//*)"},
};

// The queries each EncryptedData element answers about itself.
const char* const kPerElementQueries[] = {
    "enc:EncryptionMethod/@Algorithm",
    "enc:CipherData/enc:CipherReference/@URI",
    "dsig:KeyInfo/dsig:KeyName",
    "enc:EncryptionProperties/enc:EncryptionProperty/ns:Compression/@Method",
    "..",
};

void CheckNode(const xml::Document& document, const std::shared_ptr<xml::Node>& node) {
  FUZZ_CHECK(node != nullptr && node->xml() != nullptr);
  node->Name();
  node->StringValue();
  node->AttributeValue("id", "");
  node->AttributeValue("lang", xml::kXMLNamespace);
  node->AttributeValue("full-path", xml::kOCFNamespace);
  const auto owner = node->Document();
  FUZZ_CHECK(owner != nullptr && owner->xmlDocument() == document.xmlDocument());
}

void CheckQueries(const std::shared_ptr<xml::Document>& document) {
  for (const Query& query : kQueries) {
    const XPathWrangler wrangler(document, query.namespaces());
    wrangler.Strings(query.xpath);
    for (const auto& node : wrangler.Nodes(query.xpath)) CheckNode(*document, node);
  }
  const XPathWrangler whole(document, xml::EncryptionNamespaces());
  const XPathWrangler one(document, xml::EncryptedDataNamespaces());
  for (const auto& data : whole.Nodes("/ocf:encryption/enc:EncryptedData")) {
    for (const char* xpath : kPerElementQueries) {
      one.Strings(xpath, data);
      for (const auto& node : one.Nodes(xpath, data)) CheckNode(*document, node);
    }
  }
}

// The evaluator's own result accessors, for each kind of result.
void CheckEvaluator(const std::shared_ptr<xml::Document>& document) {
  for (const char* xpath : {"//*", "string(/*)", "count(//@*)", "boolean(//*[2])", "//namespace::*"}) {
    xml::XPathEvaluator evaluator(xpath, document);
    xml::XPathEvaluator::ObjectType type{};
    if (!evaluator.Evaluate({}, &type)) continue;
    evaluator.StringResult();
    if (type == xml::XPathEvaluator::ObjectType::NodeSet) {
      for (const auto& node : evaluator.NodeSetResult()) CheckNode(*document, node);
    } else {
      bool refused = false;
      try {
        evaluator.NodeSetResult();
      } catch (const std::domain_error&) {
        refused = true;
      }
      FUZZ_CHECK(refused);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::QuietXml();
  const std::string text(reinterpret_cast<const char*>(data), size);

  std::shared_ptr<xml::Node> survivor;
  std::shared_ptr<xml::Document> document;
  try {
    document = vro::testing::ParseXml(text);
  } catch (const std::runtime_error&) {
  }
  if (document) {
    // No DTD reaches a parse: a document that parses declares nothing.
    const xmlDoc* tree = document->xmlDocument();
    FUZZ_CHECK(tree->extSubset == nullptr && (tree->intSubset == nullptr || tree->intSubset->children == nullptr));
    CheckQueries(document);
    CheckEvaluator(document);
    if (const auto root = document->Root()) survivor = root->Document();
    document.reset();
  }
  // A node's document wrapper outlives the tree detached, never dangling.
  if (survivor) FUZZ_CHECK(survivor->xml() == nullptr);

  // A source that fails half-way ends the parse with its own error, or the parser had
  // stopped reading before it, or refused the document.
  vro::ArchiveXmlReader failing(std::make_unique<vro::testing::MemoryReader>(text, size / 2));
  try {
    failing.xmlReadDocument("doc.xml", nullptr, xml::kPackageParseOptions);
  } catch (const std::system_error&) {
  } catch (const std::runtime_error&) {
  }
  return 0;
}
