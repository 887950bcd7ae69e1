#include "engine/xml/parse_guard.h"

#include <libxml/globals.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "engine/xml/subset_scan.h"

namespace vro::xml {
namespace {

ParseGuard& GuardOf(void* context) {
  return *static_cast<ParseGuard*>(static_cast<xmlParserCtxt*>(context)->_private);
}

xmlParserCtxt* ParserOf(void* context) { return static_cast<xmlParserCtxt*>(context); }

std::size_t Length(const xmlChar* text) { return text ? static_cast<std::size_t>(xmlStrlen(text)) : 0; }

std::size_t NodeCost(const xmlNode& node) {
  std::size_t cost = ParseGuard::kReferenceCost;
  if (node.type != XML_ELEMENT_NODE) return cost + Length(node.content);
  for (const xmlAttr* attribute = node.properties; attribute != nullptr; attribute = attribute->next) {
    cost += ParseGuard::kReferenceCost;
    for (const xmlNode* text = attribute->children; text != nullptr; text = text->next) cost += Length(text->content);
  }
  return cost;
}

// What a copy of the parsed nodes `first` and its siblings holds.
std::size_t CopyCost(const xmlNode* first) {
  std::size_t cost = 0;
  for (const xmlNode* top = first; top != nullptr; top = top->next) {
    const xmlNode* node = top;
    while (true) {
      cost += NodeCost(*node);
      if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
        node = node->children;
        continue;
      }
      while (node != top && node->next == nullptr) node = node->parent;
      if (node == top) break;
      node = node->next;
    }
  }
  return cost;
}

// The most attributes any start tag of the markup `text` can carry: every attribute has
// an '=' outside quotes, and a '<' starts a new tag wherever it stands, in a value too,
// as it does for the parser.
std::size_t MostAttributesInATag(const xmlChar* text) {
  std::size_t most = 0;
  std::size_t count = 0;
  bool in_tag = false;
  xmlChar quote = 0;
  for (; text != nullptr && *text != 0; ++text) {
    const xmlChar c = *text;
    if (c == '<') {
      in_tag = true;
      quote = 0;
      count = 0;
    } else if (!in_tag) {
      continue;
    } else if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      in_tag = false;
    } else if (c == '=' && ++count > most) {
      most = count;
    }
  }
  return most;
}

// Whether the expansion of `entity` begins with text, which joins a text node before it.
bool StartsWithText(const xmlEntity& entity) {
  if (entity.children != nullptr) return entity.children->type == XML_TEXT_NODE;
  return entity.content != nullptr && entity.content[0] != '<';
}

// The text node that ends `parser`'s current element, if any: text the parser adds next
// joins it.
const xmlNode* TrailingText(const xmlParserCtxt& parser) {
  const xmlNode* last = parser.node != nullptr ? parser.node->last : nullptr;
  return last != nullptr && last->type == XML_TEXT_NODE ? last : nullptr;
}

// More of the parser's input, converted as it goes: the count the source gave, 0 at its
// end, negative on failure. The input's pointers follow its buffer wherever that moves,
// as libxml2's own growing does.
int GrowInput(xmlParserInput& input, int length) {
  if (input.buf == nullptr || input.buf->buffer == nullptr) return 0;
  const std::ptrdiff_t at = input.cur - input.base;
  const int read = xmlParserInputBufferGrow(input.buf, length);
  const xmlChar* content = xmlBufContent(input.buf->buffer);
  input.base = content;
  input.cur = content + at;
  input.end = xmlBufEnd(input.buf->buffer);
  return read;
}

std::string Format(const char* message, va_list arguments) {
  va_list measure;
  va_copy(measure, arguments);
  const int size = std::vsnprintf(nullptr, 0, message, measure);
  va_end(measure);
  if (size <= 0) return {};
  std::string text(static_cast<std::size_t>(size), '\0');
  std::vsnprintf(text.data(), text.size() + 1, message, arguments);
  return text;
}

}  // namespace

ParseGuard::ParseGuard(const char* url, xmlParserCtxt* parser, void* state, ParseBudget& budget, bool builds_tree)
    : url_(url ? url : ""),
      document_parser_(parser),
      state_(state),
      budget_(budget),
      builds_tree_(builds_tree),
      inner_(*parser->sax),
      saved_structured_(xmlStructuredError),
      saved_structured_context_(xmlStructuredErrorContext) {
  xmlSAXHandler& sax = *parser->sax;
  sax.getEntity = OnEntity;
  sax.getParameterEntity = OnParameterEntity;
  sax.internalSubset = OnInternalSubset;
  sax.entityDecl = OnEntityDeclaration;
  sax.attributeDecl = OnAttributeDeclaration;
  sax.elementDecl = OnElementDeclaration;
  sax.notationDecl = OnNotationDeclaration;
  sax.unparsedEntityDecl = OnUnparsedEntityDeclaration;
  sax.startElementNs = OnStartElement;
  sax.characters = OnCharacters;
  sax.ignorableWhitespace = OnWhitespace;
  sax.cdataBlock = OnCData;
  sax.comment = OnComment;
  sax.processingInstruction = OnInstruction;
  // Every diagnostic channel: the handler's own, the validity context's (its user data is
  // the parser), the structured one, which libxml2 prefers to both, and the thread's,
  // which takes those that name no parser.
  sax.error = OnError;
  sax.warning = OnWarning;
  sax.serror = OnStructuredError;
  parser->vctxt.error = OnError;
  parser->vctxt.warning = OnWarning;
  parser->_private = this;
  xmlSetStructuredErrorFunc(parser, OnStructuredError);
}

ParseGuard::~ParseGuard() { xmlSetStructuredErrorFunc(saved_structured_context_, saved_structured_); }

ParseGuard& ParseGuard::Of(void* context) { return GuardOf(context); }

void* ParseGuard::State(void* context) { return GuardOf(context).state_; }

bool ParseGuard::AdmitInput() {
  if (!refusal_.empty()) return false;
  // The table grows to room for twice the attributes an element needs once it is full,
  // so room for more than twice kMaxAttributes means an element has passed it.
  if (static_cast<std::size_t>(document_parser_->maxatts) > 5 * 2 * (kMaxAttributes + 1)) {
    Refuse("an element of '" + url_ + "' carries more than " + std::to_string(kMaxAttributes) + " attributes");
  } else if (static_cast<std::size_t>(document_parser_->nsNr) / 2 > kMaxNamespaces) {
    Refuse("'" + url_ + "' has more than " + std::to_string(kMaxNamespaces) + " namespaces in scope");
  }
  return refusal_.empty();
}

xmlEntity* ParseGuard::OnEntity(void* context, const xmlChar* name) {
  return GuardOf(context).Resolve(ParserOf(context), name);
}

xmlEntity* ParseGuard::OnParameterEntity(void* context, const xmlChar*) {
  // The subset scan refuses them before they are declared; should one still come to be
  // used, it expands to nothing and the parse ends here.
  ParseGuard& guard = GuardOf(context);
  guard.Refuse("'" + guard.url_ + "' uses parameter entities");
  guard.Stop(ParserOf(context));
  return nullptr;
}

void ParseGuard::OnInternalSubset(void* context, const xmlChar* name, const xmlChar* external_id,
                                  const xmlChar* system_id) {
  ParseGuard& guard = GuardOf(context);
  guard.ScanInternalSubset(ParserOf(context));
  if (!guard.refusal_.empty()) return guard.Stop(ParserOf(context));
  if (guard.inner_.internalSubset != nullptr) guard.inner_.internalSubset(context, name, external_id, system_id);
}

void ParseGuard::OnEntityDeclaration(void* context, const xmlChar* name, int type, const xmlChar* public_id,
                                     const xmlChar* system_id, xmlChar* content) {
  ParseGuard& guard = GuardOf(context);
  auto* parser = ParserOf(context);
  if (type == XML_INTERNAL_PARAMETER_ENTITY || type == XML_EXTERNAL_PARAMETER_ENTITY) {
    guard.Refuse("'" + guard.url_ + "' uses parameter entities");
    return guard.Stop(parser);
  }
  if (!guard.Declare(parser, Length(name) + Length(content) + Length(system_id))) return;
  if (guard.inner_.entityDecl != nullptr) guard.inner_.entityDecl(context, name, type, public_id, system_id, content);
}

void ParseGuard::OnAttributeDeclaration(void* context, const xmlChar* element, const xmlChar* name, int type, int def,
                                        const xmlChar* default_value, xmlEnumeration* tree) {
  ParseGuard& guard = GuardOf(context);
  auto* parser = ParserOf(context);
  const std::string key = element ? reinterpret_cast<const char*>(element) : "";
  // Each one declared for an element is checked against all the others, and each default
  // is applied to every start tag of the element, against all its attributes.
  if (++guard.attributes_declared_[key] > kMaxAttributes) {
    guard.Refuse("the DTD of '" + guard.url_ + "' declares more than " + std::to_string(kMaxAttributes) +
                 " attributes for one element");
    guard.Stop(parser);
  }
  if (!guard.refusal_.empty() || !guard.Declare(parser, Length(name) + Length(default_value))) {
    xmlFreeEnumeration(tree);
    return;
  }
  if (guard.inner_.attributeDecl != nullptr) {
    guard.inner_.attributeDecl(context, element, name, type, def, default_value, tree);
  } else {
    xmlFreeEnumeration(tree);
  }
}

void ParseGuard::OnElementDeclaration(void* context, const xmlChar* name, int type, xmlElementContent* content) {
  ParseGuard& guard = GuardOf(context);
  if (!guard.Declare(ParserOf(context), Length(name))) return;
  if (guard.inner_.elementDecl != nullptr) guard.inner_.elementDecl(context, name, type, content);
}

void ParseGuard::OnNotationDeclaration(void* context, const xmlChar* name, const xmlChar* public_id,
                                       const xmlChar* system_id) {
  ParseGuard& guard = GuardOf(context);
  if (!guard.Declare(ParserOf(context), Length(name) + Length(public_id) + Length(system_id))) return;
  if (guard.inner_.notationDecl != nullptr) guard.inner_.notationDecl(context, name, public_id, system_id);
}

void ParseGuard::OnUnparsedEntityDeclaration(void* context, const xmlChar* name, const xmlChar* public_id,
                                             const xmlChar* system_id, const xmlChar* notation) {
  ParseGuard& guard = GuardOf(context);
  if (!guard.Declare(ParserOf(context), Length(name) + Length(public_id) + Length(system_id) + Length(notation))) {
    return;
  }
  if (guard.inner_.unparsedEntityDecl != nullptr) {
    guard.inner_.unparsedEntityDecl(context, name, public_id, system_id, notation);
  }
}

void ParseGuard::OnStartElement(void* context, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri,
                                int namespace_count, const xmlChar** namespaces, int attribute_count,
                                int defaulted_count, const xmlChar** attributes) {
  ParseGuard& guard = GuardOf(context);
  if (!guard.AdmitElement(ParserOf(context), namespace_count, namespaces, attribute_count, defaulted_count,
                          attributes)) {
    return;
  }
  if (guard.inner_.startElementNs != nullptr) {
    guard.inner_.startElementNs(context, local, prefix, uri, namespace_count, namespaces, attribute_count,
                                defaulted_count, attributes);
  }
}

void ParseGuard::OnCharacters(void* context, const xmlChar* text, int length) {
  ParseGuard& guard = GuardOf(context);
  if (guard.AdmitText(ParserOf(context), length) && guard.inner_.characters != nullptr) {
    guard.inner_.characters(context, text, length);
  }
}

void ParseGuard::OnWhitespace(void* context, const xmlChar* text, int length) {
  ParseGuard& guard = GuardOf(context);
  if (guard.AdmitText(ParserOf(context), length) && guard.inner_.ignorableWhitespace != nullptr) {
    guard.inner_.ignorableWhitespace(context, text, length);
  }
}

void ParseGuard::OnCData(void* context, const xmlChar* text, int length) {
  ParseGuard& guard = GuardOf(context);
  if (guard.AdmitText(ParserOf(context), length) && guard.inner_.cdataBlock != nullptr) {
    guard.inner_.cdataBlock(context, text, length);
  }
}

void ParseGuard::OnComment(void* context, const xmlChar* text) {
  ParseGuard& guard = GuardOf(context);
  if (guard.builds_tree_ && !guard.SpendTree(kNodeBytes + kTextBytes + Length(text))) {
    return guard.Stop(ParserOf(context));
  }
  if (guard.inner_.comment != nullptr) guard.inner_.comment(context, text);
}

void ParseGuard::OnInstruction(void* context, const xmlChar* target, const xmlChar* data) {
  ParseGuard& guard = GuardOf(context);
  if (guard.builds_tree_ && !guard.SpendTree(kNodeBytes + kTextBytes + Length(target) + Length(data))) {
    return guard.Stop(ParserOf(context));
  }
  if (guard.inner_.processingInstruction != nullptr) guard.inner_.processingInstruction(context, target, data);
}

void ParseGuard::OnError(void* context, const char* message, ...) {
  va_list arguments;
  va_start(arguments, message);
  const std::string text = Format(message, arguments);
  va_end(arguments);
  GuardOf(context).Diagnose(ParserOf(context), XML_ERR_ERROR, 0, nullptr, 0, text);
}

void ParseGuard::OnWarning(void* context, const char* message, ...) {
  va_list arguments;
  va_start(arguments, message);
  const std::string text = Format(message, arguments);
  va_end(arguments);
  GuardOf(context).Diagnose(ParserOf(context), XML_ERR_WARNING, 0, nullptr, 0, text);
}

void ParseGuard::OnStructuredError(void* context, xmlError* error) {
  if (error == nullptr) return;
  GuardOf(context).Diagnose(ParserOf(context), error->level, error->code, error->file, error->line,
                            error->message ? error->message : "");
}

xmlEntity* ParseGuard::Resolve(xmlParserCtxt* parser, const xmlChar* name) {
  if (!refusal_.empty()) return nullptr;
  xmlEntity* entity = inner_.getEntity != nullptr ? inner_.getEntity(parser, name) : nullptr;
  if (entity == nullptr || entity->etype == XML_INTERNAL_PREDEFINED_ENTITY) return entity;
  std::size_t cost = kReferenceCost;
  if (entity->children != nullptr) {
    cost += CopyCost(entity->children);
  } else {
    // Its text is parsed again.
    cost += Length(entity->content);
    if (MostAttributesInATag(entity->content) > kMaxAttributes) {
      Refuse("an element of an entity of '" + url_ + "' carries more than " + std::to_string(kMaxAttributes) +
             " attributes");
    }
  }
  // In content, the expansion's text joins the text before it, which is copied to make
  // room.
  std::size_t joined = 0;
  if (parser->instate == XML_PARSER_CONTENT && StartsWithText(*entity)) {
    if (const xmlNode* text = TrailingText(*parser)) joined = Length(text->content);
  }
  if (!refusal_.empty() || !SpendExpansion(cost) || !SpendJoined(joined)) {
    Stop(parser);
    return nullptr;
  }
  return entity;
}

void ParseGuard::ScanInternalSubset(xmlParserCtxt* parser) {
  xmlParserInput& input = *parser->input;
  if (parser->inputNr != 1 || input.cur >= input.end || *input.cur != '[') return;
  SubsetScan scan;
  std::size_t read = 1;  // the '['
  bool last = false;
  while (true) {
    const std::string_view text(reinterpret_cast<const char*>(input.cur) + read,
                                static_cast<std::size_t>(input.end - input.cur) - read);
    read += scan.Read(text, last);
    if (last || scan.finished() || scan.refusal() != SubsetScan::Refusal::kNone) break;
    if (read > kMaxSubset) {
      return Refuse("the internal subset of '" + url_ + "' is longer than " + std::to_string(kMaxSubset) + " bytes");
    }
    // The parser is told of a failure to read by the source's next call.
    last = GrowInput(input, 1 << 16) <= 0 || !refusal_.empty();
  }
  switch (scan.refusal()) {
    case SubsetScan::Refusal::kNone:
      break;
    case SubsetScan::Refusal::kParameterEntity:
      return Refuse("'" + url_ + "' uses parameter entities");
    case SubsetScan::Refusal::kConditionalSection:
      return Refuse("'" + url_ + "' uses conditional sections");
    case SubsetScan::Refusal::kTooManyNames:
      return Refuse("the DTD of '" + url_ + "' lists more than " + std::to_string(SubsetScan::kMaxNames) +
                    " names in its content models and enumerations");
  }
}

bool ParseGuard::Declare(xmlParserCtxt* parser, std::size_t bytes) {
  if (refusal_.empty() && ++declarations_ > kMaxDeclarations) {
    Refuse("the DTD of '" + url_ + "' has more than " + std::to_string(kMaxDeclarations) + " declarations");
  }
  // Declarations are kept with the document.
  if (refusal_.empty()) SpendTree(kNodeBytes + kTextBytes + bytes);
  if (refusal_.empty()) return true;
  Stop(parser);
  return false;
}

bool ParseGuard::AdmitElement(xmlParserCtxt* parser, int namespace_count, const xmlChar** namespaces,
                              int attribute_count, int defaulted_count, const xmlChar** attributes) {
  if (refusal_.empty() && static_cast<std::size_t>(attribute_count) > kMaxAttributes) {
    Refuse("an element of '" + url_ + "' carries more than " + std::to_string(kMaxAttributes) + " attributes");
  }
  if (refusal_.empty() && static_cast<std::size_t>(parser->nsNr) / 2 > kMaxNamespaces) {
    Refuse("'" + url_ + "' has more than " + std::to_string(kMaxNamespaces) + " namespaces in scope");
  }
  // Five pointers per attribute: local name, prefix, namespace, value start, value end;
  // the defaulted ones come last.
  const auto value_length = [attributes](int i) {
    return static_cast<std::size_t>(attributes[5 * i + 4] - attributes[5 * i + 3]);
  };
  if (refusal_.empty()) {
    std::size_t cost = 0;
    for (int i = attribute_count - defaulted_count; i < attribute_count; ++i)
      cost += kReferenceCost + value_length(i);
    SpendExpansion(cost);
  }
  if (refusal_.empty() && builds_tree_) {
    std::size_t cost = kNodeBytes;
    for (int i = 0; i < attribute_count; ++i) cost += kAttributeBytes + value_length(i);
    // Two pointers per namespace: prefix, URI.
    for (int i = 0; i < namespace_count; ++i) cost += kNamespaceBytes + Length(namespaces[2 * i + 1]);
    SpendTree(cost);
  }
  if (refusal_.empty()) return true;
  Stop(parser);
  return false;
}

bool ParseGuard::AdmitText(xmlParserCtxt* parser, int length) {
  if (!refusal_.empty()) return false;
  if (!builds_tree_) return true;
  const std::size_t cost = static_cast<std::size_t>(length) + (TrailingText(*parser) ? 0 : kNodeBytes + kTextBytes);
  if (SpendTree(cost)) return true;
  Stop(parser);
  return false;
}

void ParseGuard::Diagnose(xmlParserCtxt* parser, int level, int code, const char* file, int line,
                          const std::string& text) {
  // libxml2's own guard against expansion ends the parse there, or drops every later
  // reference, and the document would read as if it ended early.
  if (code == XML_ERR_ENTITY_LOOP) Refuse("entity references in '" + url_ + "' loop or nest too deep");
  if (++diagnostics_ > kMaxDiagnosticsRead) {
    Refuse("'" + url_ + "' draws more than " + std::to_string(kMaxDiagnosticsRead) + " parser errors and warnings");
  }
  // Without recovery the parse has failed, and libxml2 would read on only to report
  // more, its handlers silent, the guard's among them.
  if (!refusal_.empty() || (level == XML_ERR_FATAL && parser != nullptr && !parser->recovery)) Interrupt(parser);
  if (diagnostics_ > kMaxDiagnosticsPrinted) return;
  const char* kind = level == XML_ERR_WARNING ? "warning" : "error";
  xmlGenericError(xmlGenericErrorContext, "%s:%d: %s : %s", file != nullptr ? file : url_.c_str(), line, kind,
                  text.c_str());
}

bool ParseGuard::SpendExpansion(std::size_t cost) {
  if (budget_.SpendExpansion(cost)) return true;
  Refuse("entity references and DTD defaults in '" + url_ + "' add more than " +
         std::to_string(ParseBudget::kMaxExpansion) + " bytes");
  return false;
}

bool ParseGuard::SpendJoined(std::size_t cost) {
  if (budget_.SpendJoined(cost)) return true;
  Refuse("entity references in '" + url_ + "' join more than " + std::to_string(ParseBudget::kMaxJoined) +
         " bytes of text");
  return false;
}

bool ParseGuard::SpendTree(std::size_t cost) {
  if (budget_.SpendTree(cost)) return true;
  Refuse("'" + url_ + "' takes the book's documents past " + std::to_string(ParseBudget::kMaxTree) + " bytes");
  return false;
}

void ParseGuard::Refuse(const std::string& reason) {
  if (refusal_.empty()) refusal_ = reason;
}

void ParseGuard::Stop(xmlParserCtxt* parser) {
  xmlStopParser(parser);
  if (parser != document_parser_) xmlStopParser(document_parser_);
}

void ParseGuard::Interrupt(xmlParserCtxt* parser) {
  for (xmlParserCtxt* stopped : {parser, document_parser_}) {
    if (stopped == nullptr) continue;
    stopped->instate = XML_PARSER_EOF;
    stopped->disableSAX = 1;
  }
}

}  // namespace vro::xml
