#include "engine/package/encrypted_data_reader.h"

#include <libxml/SAX2.h>

#include <stdexcept>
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
  std::optional<std::string> other_root;  // the root's name, when it is not OCF's encryption
  // The places of the open elements, root first.
  std::vector<Place> open;
};

ReadState& StateOf(void* context) { return *static_cast<ReadState*>(xml::ParseGuard::State(context)); }

bool Is(const xmlChar* text, std::string_view expected) {
  return text != nullptr && std::string_view(reinterpret_cast<const char*>(text)) == expected;
}

// What the engine keeps of a record besides its values: the values' slots, the record made
// of them with its copies and the node of the container's map, and their allocations.
constexpr std::size_t kRecordBytes = 1024;
// The values are kept twice (as read, and in the record's fields), the URI once more as
// the record's key in the container's map.
constexpr std::size_t kValueCopies = 2;
constexpr std::size_t kUriCopies = 3;

// Whether the document may hold another record, counted as the engine will keep it; stops
// the parser when it may not.
bool RoomForARecord(ReadState& state, void* context) {
  if (state.list.records.size() >= state.limit) {
    state.list.over_limit = true;
    xmlStopParser(static_cast<xmlParserCtxt*>(context));
    return false;
  }
  return xml::ParseGuard::Keep(context, kRecordBytes);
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

// Takes the value of `name` into `slot` unless it has one, counted as kept `copies` times.
void TakeFirst(void* context, std::optional<std::string>& slot, int count, const xmlChar** attributes,
               std::string_view name, std::size_t copies = kValueCopies) {
  if (slot) return;
  slot = Attribute(count, attributes, name);
  if (slot) xml::ParseGuard::Keep(context, copies * slot->size());
}

void StartElement(void* context, const xmlChar* local, const xmlChar*, const xmlChar* uri, int, const xmlChar**,
                  int attribute_count, int, const xmlChar** attributes) {
  auto* parser = static_cast<xmlParserCtxt*>(context);
  ReadState& state = StateOf(context);
  const Place parent = state.open.empty() ? Place::Elsewhere : state.open.back();
  const auto in = [uri](const char* ns) { return Is(uri, ns); };
  Place place = Place::Elsewhere;
  if (state.open.empty()) {
    // Another root is no encryption document: the rest of it need not be read.
    if (!Is(local, "encryption") || !in(xml::kOCFNamespace)) {
      state.other_root = reinterpret_cast<const char*>(local);
      xmlStopParser(parser);
      return;
    }
  } else if (state.open.size() == 1) {
    if (Is(local, "EncryptedData") && in(kXMLEncNamespace)) {
      if (!RoomForARecord(state, context)) return;
      state.list.records.emplace_back();
      place = Place::EncryptedData;
    }
  } else if (parent != Place::Elsewhere) {
    EncryptedDataValues& record = state.list.records.back();
    if (parent == Place::EncryptedData && in(kXMLEncNamespace)) {
      if (Is(local, "EncryptionMethod"))
        TakeFirst(context, record.algorithm, attribute_count, attributes, "Algorithm");
      if (Is(local, "CipherData")) place = Place::CipherData;
      if (Is(local, "EncryptionProperties")) place = Place::EncryptionProperties;
    } else if (parent == Place::CipherData && in(kXMLEncNamespace) && Is(local, "CipherReference")) {
      TakeFirst(context, record.uri, attribute_count, attributes, "URI", kUriCopies);
    } else if (parent == Place::EncryptionProperties && in(kXMLEncNamespace) && Is(local, "EncryptionProperty")) {
      place = Place::EncryptionProperty;
    } else if (parent == Place::EncryptionProperty && in(kCompressionNamespace) && Is(local, "Compression")) {
      TakeFirst(context, record.method, attribute_count, attributes, "Method");
      TakeFirst(context, record.original_length, attribute_count, attributes, "OriginalLength");
    }
  }
  state.open.push_back(place);
}

void EndElement(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  ReadState& state = StateOf(context);
  if (!state.open.empty()) state.open.pop_back();
}

// Text and the like make no part of a record.
void Characters(void*, const xmlChar*, int) {}
void Comment(void*, const xmlChar*) {}
void ProcessingInstruction(void*, const xmlChar*, const xmlChar*) {}

}  // namespace

EncryptedDataList ReadEncryptedData(xml::InputBuffer& source, const char* url, std::size_t limit,
                                    xml::ParseBudget& budget) {
  xmlSAXHandler handler;
  xmlSAXVersion(&handler, 2);
  handler.startElementNs = StartElement;
  handler.endElementNs = EndElement;
  handler.characters = Characters;
  handler.ignorableWhitespace = Characters;
  handler.cdataBlock = Characters;
  handler.comment = Comment;
  handler.processingInstruction = ProcessingInstruction;
  ReadState state;
  state.limit = limit;
  // Not recovered: records read from markup that is not well formed may be missing, or
  // stand for other resources, and an item read by a wrong record shows its stored bytes.
  source.ReadEvents(url, xml::kPackageParseOptions & ~XML_PARSE_RECOVER, handler, &state, budget);
  if (state.other_root) {
    throw std::runtime_error("'" + std::string(url) + "' has the root element '" + *state.other_root +
                             "', not OCF's encryption");
  }
  return std::move(state.list);
}

}  // namespace vro
