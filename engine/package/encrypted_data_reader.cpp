#include "engine/package/encrypted_data_reader.h"

#include <libxml/SAX2.h>

#include <span>
#include <string_view>

#include "engine/xml/namespaces.h"

namespace vro {
namespace {

struct ReadState {
  std::size_t limit = 0;
  xmlParserCtxt* parser = nullptr;  // the document's own parser
  xmlNode* root = nullptr;          // the encryption element, once it has started
  EncryptedDataList list;
};

bool Is(const xmlChar* text, std::string_view expected) {
  return text != nullptr && std::string_view(reinterpret_cast<const char*>(text)) == expected;
}

bool IsElement(const xmlNode* node, const char* namespace_uri, std::string_view name) {
  return node->type == XML_ELEMENT_NODE && node->ns != nullptr && Is(node->ns->href, namespace_uri) &&
         Is(node->name, name);
}

// The value of the attribute `name` in no namespace, as an "@name" step selects it (an
// attribute whose prefix is declared nowhere keeps the prefix in its name).
std::optional<std::string> Attribute(const xmlNode* element, std::string_view name) {
  for (xmlAttr* attribute = element->properties; attribute != nullptr; attribute = attribute->next) {
    if (attribute->ns != nullptr || !Is(attribute->name, name)) continue;
    xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNode*>(attribute));
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
  }
  return std::nullopt;
}

// One step of a query's path: a child element of this name in this namespace.
struct Step {
  const char* namespace_uri;
  const char* name;
};

// The first value, in document order, of the attribute `name` of the elements `steps`
// lead to from `from`.
std::optional<std::string> First(const xmlNode* from, std::span<const Step> steps, std::string_view name) {
  if (steps.empty()) return Attribute(from, name);
  for (const xmlNode* child = from->children; child != nullptr; child = child->next) {
    if (!IsElement(child, steps.front().namespace_uri, steps.front().name)) continue;
    if (auto value = First(child, steps.subspan(1), name)) return value;
  }
  return std::nullopt;
}

EncryptedDataValues ValuesOf(const xmlNode* encrypted_data) {
  using xml::kCompressionNamespace;
  using xml::kXMLEncNamespace;
  static constexpr Step kMethod[] = {{kXMLEncNamespace, "EncryptionMethod"}};
  static constexpr Step kReference[] = {{kXMLEncNamespace, "CipherData"}, {kXMLEncNamespace, "CipherReference"}};
  static constexpr Step kCompression[] = {{kXMLEncNamespace, "EncryptionProperties"},
                                          {kXMLEncNamespace, "EncryptionProperty"},
                                          {kCompressionNamespace, "Compression"}};
  return {First(encrypted_data, kMethod, "Algorithm"), First(encrypted_data, kReference, "URI"),
          First(encrypted_data, kCompression, "Method"), First(encrypted_data, kCompression, "OriginalLength")};
}

// Takes the records among the root's children and frees them, all but a text node at
// the end when `keep_trailing_text` (the parser may still add to it).
void Harvest(ReadState& state, bool keep_trailing_text) {
  xmlNode* node = state.root->children;
  while (node != nullptr && !(keep_trailing_text && node->next == nullptr && node->type == XML_TEXT_NODE)) {
    xmlNode* next = node->next;
    if (IsElement(node, xml::kXMLEncNamespace, "EncryptedData")) {
      if (state.list.records.size() == state.limit) {
        state.list.over_limit = true;
        xmlStopParser(state.parser);
        return;
      }
      state.list.records.push_back(ValuesOf(node));
    }
    xmlUnlinkNode(node);
    xmlFreeNode(node);
    node = next;
  }
}

// Whether the root's children so far are complete: the document's own parser stands in
// the root's content.
bool InRoot(const ReadState& state, const xmlParserCtxt* parser) {
  return state.root != nullptr && parser == state.parser && parser->node == state.root && !state.list.over_limit;
}

xmlEntity* GetEntity(void* context, const xmlChar* name) {
  auto* parser = static_cast<xmlParserCtxt*>(context);
  auto& state = *static_cast<ReadState*>(xml::ParseGuard::State(context));
  if (InRoot(state, parser)) Harvest(state, true);
  return xmlSAX2GetEntity(context, name);
}

void StartElement(void* context, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri, int namespace_count,
                  const xmlChar** namespaces, int attribute_count, int defaulted_count, const xmlChar** attributes) {
  auto* parser = static_cast<xmlParserCtxt*>(context);
  auto& state = *static_cast<ReadState*>(xml::ParseGuard::State(context));
  if (InRoot(state, parser)) Harvest(state, false);
  if (state.list.over_limit) return;
  // Entity content is parsed under a node of its own, so only the document's root
  // starts with no node open.
  const bool root = state.root == nullptr && parser->node == nullptr;
  xmlSAX2StartElementNs(context, local, prefix, uri, namespace_count, namespaces, attribute_count, defaulted_count,
                        attributes);
  if (!root) return;
  state.parser = parser;
  state.root = parser->node;
  // Another root lists nothing: the rest of the document need not be read.
  if (state.root == nullptr || !IsElement(state.root, xml::kOCFNamespace, "encryption")) {
    state.root = nullptr;
    xmlStopParser(parser);
  }
}

}  // namespace

EncryptedDataList ReadEncryptedData(xml::InputBuffer& source, const char* url, std::size_t limit) {
  xmlSAXHandler handler;
  xmlSAXVersion(&handler, 2);
  handler.getEntity = GetEntity;
  handler.startElementNs = StartElement;
  ReadState state;
  state.limit = limit;
  const auto document = source.xmlReadDocument(url, xml::kPackageParseOptions, handler, &state);
  if (document && state.root != nullptr && !state.list.over_limit) Harvest(state, false);
  return std::move(state.list);
}

}  // namespace vro
