#include "engine/package/encrypted_data_reader.h"

#include <cstring>
#include <string_view>

#include "engine/xml/namespaces.h"

namespace vro {
namespace {

// Where an element stands on the paths the queries follow from an EncryptedData element.
enum class Place { Elsewhere, EncryptedData, CipherData, EncryptionProperties, EncryptionProperty };

// A namespace declared on an element of entity content.
struct Declaration {
  xmlParserCtxt* parser;  // the parser of that entity content
  std::string prefix;     // empty for the default namespace
  std::string uri;
};

struct ReadState {
  xmlParserCtxt* parser = nullptr;  // the document's own parser, which reports the root
  std::size_t limit = 0;
  EncryptedDataList list;
  std::vector<Place> open;  // the places of the open elements, root first
  // For entity content, parsed by a parser of its own: the declarations of its open
  // elements, and how many each element made.
  std::vector<Declaration> declarations;
  std::vector<std::size_t> declared;
};

bool Is(const xmlChar* text, std::string_view expected) {
  return text != nullptr && std::string_view(reinterpret_cast<const char*>(text)) == expected;
}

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

const char* Text(const xmlChar* text) { return text ? reinterpret_cast<const char*>(text) : ""; }

// The namespace of an element of entity content as a tree has it: only a declaration made
// inside the same entity's content counts (the parser resolves the document's own, but
// the tree built from the entity does not see them).
const xmlChar* EntityNamespace(const ReadState& state, xmlParserCtxt* parser, const xmlChar* prefix) {
  for (auto d = state.declarations.rbegin(); d != state.declarations.rend(); ++d) {
    if (d->parser == parser && d->prefix == Text(prefix)) {
      return d->uri.empty() ? nullptr : reinterpret_cast<const xmlChar*>(d->uri.c_str());
    }
  }
  return nullptr;
}

void StartElement(void* context, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri, int namespace_count,
                  const xmlChar** namespaces, int attribute_count, int, const xmlChar** attributes) {
  auto* parser = static_cast<xmlParserCtxt*>(context);
  auto& state = *static_cast<ReadState*>(parser->_private);
  if (state.parser == nullptr) state.parser = parser;
  if (parser != state.parser) {
    for (int i = 0; i < namespace_count; ++i) {
      state.declarations.push_back({parser, Text(namespaces[2 * i]), Text(namespaces[2 * i + 1])});
    }
    state.declared.push_back(static_cast<std::size_t>(namespace_count));
    uri = EntityNamespace(state, parser, prefix);
  } else {
    // Entity content lies within one element of the document; what a broken entity left
    // open goes here.
    state.declarations.clear();
    state.declared.clear();
  }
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
    if (Is(local, "EncryptedData") && in(xml::kXMLEncNamespace)) {
      if (state.list.records.size() == state.limit) {
        state.list.over_limit = true;
        xmlStopParser(parser);
        return;
      }
      state.list.records.emplace_back();
      place = Place::EncryptedData;
    }
  } else if (parent != Place::Elsewhere) {
    EncryptedDataValues& record = state.list.records.back();
    if (parent == Place::EncryptedData && in(xml::kXMLEncNamespace)) {
      if (Is(local, "EncryptionMethod")) TakeFirst(record.algorithm, attribute_count, attributes, "Algorithm");
      if (Is(local, "CipherData")) place = Place::CipherData;
      if (Is(local, "EncryptionProperties")) place = Place::EncryptionProperties;
    } else if (parent == Place::CipherData && in(xml::kXMLEncNamespace) && Is(local, "CipherReference")) {
      TakeFirst(record.uri, attribute_count, attributes, "URI");
    } else if (parent == Place::EncryptionProperties && in(xml::kXMLEncNamespace) &&
               Is(local, "EncryptionProperty")) {
      place = Place::EncryptionProperty;
    } else if (parent == Place::EncryptionProperty && in(xml::kCompressionNamespace) && Is(local, "Compression")) {
      TakeFirst(record.method, attribute_count, attributes, "Method");
      TakeFirst(record.original_length, attribute_count, attributes, "OriginalLength");
    }
  }
  state.open.push_back(place);
}

void EndElement(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* parser = static_cast<xmlParserCtxt*>(context);
  auto& state = *static_cast<ReadState*>(parser->_private);
  if (parser != state.parser && !state.declared.empty()) {
    state.declarations.resize(state.declarations.size() - state.declared.back());
    state.declared.pop_back();
  } else if (parser == state.parser) {
    state.declarations.clear();
    state.declared.clear();
  }
  if (!state.open.empty()) state.open.pop_back();
}

}  // namespace

EncryptedDataList ReadEncryptedData(xml::InputBuffer& source, const char* url, std::size_t limit) {
  xmlSAXHandler handler;
  std::memset(&handler, 0, sizeof handler);
  // libxml2's own handlers keep the document's DTD, so that entities are expanded and
  // default attributes filled in as when a tree is built; text, comments and processing
  // instructions are dropped unread.
  xmlSAXVersion(&handler, 2);
  handler.startElementNs = StartElement;
  handler.endElementNs = EndElement;
  handler.characters = nullptr;
  handler.ignorableWhitespace = nullptr;
  handler.cdataBlock = nullptr;
  handler.comment = nullptr;
  handler.processingInstruction = nullptr;
  ReadState state;
  state.limit = limit;
  source.xmlSaxParse(url, xml::kPackageParseOptions, handler, &state);
  return std::move(state.list);
}

}  // namespace vro
