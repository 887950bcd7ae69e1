#include "engine/package/encrypted_data_reader.h"

#include <libxml/SAX2.h>

#include <span>
#include <string_view>

#include "engine/xml/namespaces.h"

namespace vro {
namespace {

using xml::kCompressionNamespace;
using xml::kXMLEncNamespace;

// Where an element stands on the paths the queries follow from an EncryptedData element.
enum class Place { Elsewhere, EncryptedData, CipherData, EncryptionProperties, EncryptionProperty };

struct ReadState {
  std::size_t limit = 0;
  EncryptedDataList list;
  // Whether the document's DTD declares entities or attribute defaults; if it does, the
  // records are taken from the tree libxml2 builds, as nothing else has entity content
  // and default attributes exactly as a tree has them. Decided when the root starts.
  bool declarations = false;
  bool root_started = false;
  bool tree = false;
  // Without a tree: the places of the open elements, root first.
  std::vector<Place> open;
  // With a tree: the document's own parser, and the encryption element once it started.
  xmlParserCtxt* parser = nullptr;
  xmlNode* root = nullptr;
};

ReadState& StateOf(void* context) { return *static_cast<ReadState*>(xml::ParseGuard::State(context)); }

bool Is(const xmlChar* text, std::string_view expected) {
  return text != nullptr && std::string_view(reinterpret_cast<const char*>(text)) == expected;
}

// Whether the document may hold another record; stops the parser when it may not.
bool RoomForARecord(ReadState& state, xmlParserCtxt* parser) {
  if (state.list.records.size() < state.limit) return true;
  state.list.over_limit = true;
  xmlStopParser(parser);
  return false;
}

// --- Records as the parser reports them, for a document without declarations.

// The value of the attribute `name` in no namespace, as an "@name" step selects it. An
// attribute whose prefix is declared nowhere is named with its prefix in a tree, so it is
// not selected either.
std::optional<std::string> Attribute(int count, const xmlChar** attributes, std::string_view name) {
  // Five pointers per attribute: local name, prefix, namespace, value start, value end.
  for (int i = 0; i < count; ++i) {
    const xmlChar** attribute = attributes + 5 * i;
    if (attribute[1] == nullptr && attribute[2] == nullptr && Is(attribute[0], name)) {
      return std::string(reinterpret_cast<const char*>(attribute[3]), attribute[4] - attribute[3]);
    }
  }
  return std::nullopt;
}

void TakeFirst(std::optional<std::string>& slot, int count, const xmlChar** attributes, std::string_view name) {
  if (!slot) slot = Attribute(count, attributes, name);
}

void StartReported(ReadState& state, xmlParserCtxt* parser, const xmlChar* local, const xmlChar* uri,
                   int attribute_count, const xmlChar** attributes) {
  const Place parent = state.open.empty() ? Place::Elsewhere : state.open.back();
  const auto in = [uri](const char* ns) { return Is(uri, ns); };
  Place place = Place::Elsewhere;
  if (state.open.empty()) {
    // Another root lists nothing: the rest of the document need not be read.
    if (!Is(local, "encryption") || !in(xml::kOCFNamespace)) {
      xmlStopParser(parser);
      return;
    }
  } else if (state.open.size() == 1) {
    if (Is(local, "EncryptedData") && in(kXMLEncNamespace)) {
      if (!RoomForARecord(state, parser)) return;
      state.list.records.emplace_back();
      place = Place::EncryptedData;
    }
  } else if (parent != Place::Elsewhere) {
    EncryptedDataValues& record = state.list.records.back();
    if (parent == Place::EncryptedData && in(kXMLEncNamespace)) {
      if (Is(local, "EncryptionMethod")) TakeFirst(record.algorithm, attribute_count, attributes, "Algorithm");
      if (Is(local, "CipherData")) place = Place::CipherData;
      if (Is(local, "EncryptionProperties")) place = Place::EncryptionProperties;
    } else if (parent == Place::CipherData && in(kXMLEncNamespace) && Is(local, "CipherReference")) {
      TakeFirst(record.uri, attribute_count, attributes, "URI");
    } else if (parent == Place::EncryptionProperties && in(kXMLEncNamespace) && Is(local, "EncryptionProperty")) {
      place = Place::EncryptionProperty;
    } else if (parent == Place::EncryptionProperty && in(kCompressionNamespace) && Is(local, "Compression")) {
      TakeFirst(record.method, attribute_count, attributes, "Method");
      TakeFirst(record.original_length, attribute_count, attributes, "OriginalLength");
    }
  }
  state.open.push_back(place);
}

// --- Records from the tree, for a document with declarations.

bool IsElement(const xmlNode* node, const char* namespace_uri, std::string_view name) {
  return node->type == XML_ELEMENT_NODE && node->ns != nullptr && Is(node->ns->href, namespace_uri) &&
         Is(node->name, name);
}

// An attribute of the tree, selected as Attribute() selects one of the parser's.
std::optional<std::string> TreeAttribute(const xmlNode* element, std::string_view name) {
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
  if (steps.empty()) return TreeAttribute(from, name);
  for (const xmlNode* child = from->children; child != nullptr; child = child->next) {
    if (!IsElement(child, steps.front().namespace_uri, steps.front().name)) continue;
    if (auto value = First(child, steps.subspan(1), name)) return value;
  }
  return std::nullopt;
}

EncryptedDataValues ValuesOf(const xmlNode* encrypted_data) {
  static constexpr Step kMethod[] = {{kXMLEncNamespace, "EncryptionMethod"}};
  static constexpr Step kReference[] = {{kXMLEncNamespace, "CipherData"}, {kXMLEncNamespace, "CipherReference"}};
  static constexpr Step kCompression[] = {{kXMLEncNamespace, "EncryptionProperties"},
                                          {kXMLEncNamespace, "EncryptionProperty"},
                                          {kCompressionNamespace, "Compression"}};
  return {First(encrypted_data, kMethod, "Algorithm"), First(encrypted_data, kReference, "URI"),
          First(encrypted_data, kCompression, "Method"), First(encrypted_data, kCompression, "OriginalLength")};
}

// Takes the records among the root's children and frees them, all but a text node at
// the end when `keep_trailing_text` (the parser may still add to it), so that the tree
// never holds more than the record being read.
void Harvest(ReadState& state, bool keep_trailing_text) {
  xmlNode* node = state.root->children;
  while (node != nullptr && !(keep_trailing_text && node->next == nullptr && node->type == XML_TEXT_NODE)) {
    xmlNode* next = node->next;
    if (IsElement(node, kXMLEncNamespace, "EncryptedData")) {
      if (!RoomForARecord(state, state.parser)) return;
      state.list.records.push_back(ValuesOf(node));
    }
    xmlUnlinkNode(node);
    xmlFreeNode(node);
    node = next;
  }
}

// Whether the root's children so far are complete: the document's own parser stands in
// the root's content (entity content is parsed by parsers of its own).
bool InRoot(const ReadState& state, const xmlParserCtxt* parser) {
  return state.root != nullptr && parser == state.parser && parser->node == state.root && !state.list.over_limit;
}

void StartInTree(ReadState& state, xmlParserCtxt* parser, const xmlChar* local, const xmlChar* prefix,
                 const xmlChar* uri, int namespace_count, const xmlChar** namespaces, int attribute_count,
                 int defaulted_count, const xmlChar** attributes) {
  if (InRoot(state, parser)) Harvest(state, false);
  if (state.list.over_limit) return;
  const bool root = state.root == nullptr;
  xmlSAX2StartElementNs(parser, local, prefix, uri, namespace_count, namespaces, attribute_count, defaulted_count,
                        attributes);
  if (!root) return;
  state.parser = parser;
  state.root = parser->node;
  if (state.root == nullptr || !IsElement(state.root, xml::kOCFNamespace, "encryption")) {
    state.root = nullptr;
    xmlStopParser(parser);
  }
}

// --- The handlers.

void EntityDeclaration(void* context, const xmlChar* name, int type, const xmlChar* public_id,
                       const xmlChar* system_id, xmlChar* content) {
  StateOf(context).declarations = true;
  xmlSAX2EntityDecl(context, name, type, public_id, system_id, content);
}

void AttributeDeclaration(void* context, const xmlChar* element, const xmlChar* name, int type, int def,
                          const xmlChar* default_value, xmlEnumeration* tree) {
  StateOf(context).declarations = true;
  xmlSAX2AttributeDecl(context, element, name, type, def, default_value, tree);
}

xmlEntity* GetEntity(void* context, const xmlChar* name) {
  ReadState& state = StateOf(context);
  if (state.tree && InRoot(state, static_cast<xmlParserCtxt*>(context))) Harvest(state, true);
  return xmlSAX2GetEntity(context, name);
}

void StartElement(void* context, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri, int namespace_count,
                  const xmlChar** namespaces, int attribute_count, int defaulted_count, const xmlChar** attributes) {
  auto* parser = static_cast<xmlParserCtxt*>(context);
  ReadState& state = StateOf(context);
  if (!state.root_started) {
    state.root_started = true;
    state.tree = state.declarations;
    if (state.tree) xml::ParseGuard::Of(context).CountTree();
  }
  if (state.tree) {
    StartInTree(state, parser, local, prefix, uri, namespace_count, namespaces, attribute_count, defaulted_count,
                attributes);
  } else {
    StartReported(state, parser, local, uri, attribute_count, attributes);
  }
}

void EndElement(void* context, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri) {
  ReadState& state = StateOf(context);
  if (state.tree) {
    xmlSAX2EndElementNs(context, local, prefix, uri);
  } else if (!state.open.empty()) {
    state.open.pop_back();
  }
}

// Text and the like matter to a tree alone (text nodes stand between elements and make
// part of parsed entity content).
void Characters(void* context, const xmlChar* text, int length) {
  if (StateOf(context).tree) xmlSAX2Characters(context, text, length);
}

void CData(void* context, const xmlChar* text, int length) {
  if (StateOf(context).tree) xmlSAX2CDataBlock(context, text, length);
}

void Comment(void* context, const xmlChar* text) {
  if (StateOf(context).tree) xmlSAX2Comment(context, text);
}

void ProcessingInstruction(void* context, const xmlChar* target, const xmlChar* data) {
  if (StateOf(context).tree) xmlSAX2ProcessingInstruction(context, target, data);
}

}  // namespace

EncryptedDataList ReadEncryptedData(xml::InputBuffer& source, const char* url, std::size_t limit,
                                    xml::ParseBudget& budget) {
  xmlSAXHandler handler;
  xmlSAXVersion(&handler, 2);
  handler.entityDecl = EntityDeclaration;
  handler.attributeDecl = AttributeDeclaration;
  handler.getEntity = GetEntity;
  handler.startElementNs = StartElement;
  handler.endElementNs = EndElement;
  handler.characters = Characters;
  handler.ignorableWhitespace = Characters;
  handler.cdataBlock = CData;
  handler.comment = Comment;
  handler.processingInstruction = ProcessingInstruction;
  ReadState state;
  state.limit = limit;
  const auto document = source.xmlReadDocument(url, xml::kPackageParseOptions, handler, &state, budget);
  if (document && state.root != nullptr && !state.list.over_limit) Harvest(state, false);
  return std::move(state.list);
}

}  // namespace vro
