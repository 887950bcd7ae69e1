#include "engine/xml/parse_guard.h"

#include <libxml/globals.h>
#include <libxml/parserInternals.h>
#include <libxml/valid.h>
#include <libxml/xmlerror.h>

#include <cstdarg>
#include <cstdio>

namespace vro::xml {
namespace {

ParseGuard& GuardOf(void* context) {
  return *static_cast<ParseGuard*>(static_cast<xmlParserCtxt*>(context)->_private);
}

std::size_t Length(const xmlChar* text) { return text ? static_cast<std::size_t>(xmlStrlen(text)) : 0; }

bool IsBlank(xmlChar c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The text node that ends `parser`'s current element, if any: text the parser adds next
// joins it.
const xmlNode* TrailingText(const xmlParserCtxt& parser) {
  const xmlNode* last = parser.node != nullptr ? parser.node->last : nullptr;
  return last != nullptr && last->type == XML_TEXT_NODE ? last : nullptr;
}

// Reads more of the parser's input into its buffer, converted as it goes: false once the
// source has no more, or fails. A read may bring bytes that convert to nothing yet (an
// escape sequence, a character cut in two), so it reads on until some arrive or the
// source stops giving any. The input's pointers follow its buffer wherever that moves, as
// libxml2's own growing does.
bool GrowInput(xmlParserInput& input) {
  xmlParserInputBuffer* source = input.buf;
  if (source == nullptr || source->buffer == nullptr) return false;
  const std::ptrdiff_t at = input.cur - input.base;
  const std::size_t had = xmlBufUse(source->buffer);
  const auto raw_taken = [source] { return source->rawconsumed + (source->raw ? xmlBufUse(source->raw) : 0); };
  for (;;) {
    const auto before = raw_taken();
    if (xmlParserInputBufferGrow(source, 1 << 12) < 0 || xmlBufUse(source->buffer) > had) break;
    if (source->encoder == nullptr || raw_taken() == before) break;
  }
  const xmlChar* content = xmlBufContent(source->buffer);
  input.base = content;
  input.cur = content + at;
  input.end = xmlBufEnd(source->buffer);
  return xmlBufUse(source->buffer) > had;
}

// The byte `offset` bytes past the one the parser stands on, reading its input on as far
// as that needs; 0 past the end of the input.
xmlChar Peek(xmlParserInput& input, std::size_t offset) {
  while (input.cur != nullptr && offset >= static_cast<std::size_t>(input.end - input.cur)) {
    if (!GrowInput(input)) return 0;
  }
  return input.cur != nullptr ? input.cur[offset] : 0;
}

// Frees the list of an attribute declaration's values one by one: libxml2 frees it
// recursively, a frame a value.
void FreeValues(xmlEnumeration* values) {
  while (values != nullptr) {
    xmlEnumeration* next = values->next;
    values->next = nullptr;
    xmlFreeEnumeration(values);
    values = next;
  }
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
      parser_(parser),
      state_(state),
      budget_(budget),
      builds_tree_(builds_tree),
      inner_(*parser->sax),
      saved_structured_(xmlStructuredError),
      saved_structured_context_(xmlStructuredErrorContext) {
  xmlSAXHandler& sax = *parser->sax;
  sax.internalSubset = OnInternalSubset;
  sax.externalSubset = OnExternalSubset;
  sax.elementDecl = OnElementDecl;
  sax.attributeDecl = OnAttributeDecl;
  sax.entityDecl = OnEntityDecl;
  sax.unparsedEntityDecl = OnUnparsedEntityDecl;
  sax.notationDecl = OnNotationDecl;
  sax.getParameterEntity = OnGetParameterEntity;
  sax.getEntity = OnGetEntity;
  sax.reference = OnReference;
  sax.startElementNs = OnStartElement;
  sax.endElementNs = OnEndElement;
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

void* ParseGuard::State(void* context) { return GuardOf(context).state_; }

bool ParseGuard::Keep(void* context, std::size_t bytes) {
  ParseGuard& guard = GuardOf(context);
  if (guard.refusal_.empty() && !guard.budget_.SpendTree(bytes)) guard.RefuseTree();
  return !guard.Stopped();
}

bool ParseGuard::AdmitInput() {
  if (!refusal_.empty()) return false;
  // The table grows to room for twice the attributes an element needs once it is full,
  // so room for more than twice kMaxAttributes means an element has passed it.
  if (static_cast<std::size_t>(parser_->maxatts) > 5 * 2 * (kMaxAttributes + 1)) {
    Refuse("an element of '" + url_ + "' carries more than " + std::to_string(kMaxAttributes) + " attributes");
  } else if (static_cast<std::size_t>(parser_->nsNr) / 2 > kMaxNamespaces) {
    Refuse("'" + url_ + "' has more than " + std::to_string(kMaxNamespaces) + " namespaces in scope");
  }
  return refusal_.empty();
}

// Every handler asks Stopped() or admits what it reports before it passes it on, so once
// the document is refused the next handler of any kind stops the parser, even after a
// refusal found while libxml2 reports a diagnostic, which cannot stop it there.
void ParseGuard::OnInternalSubset(void* context, const xmlChar* name, const xmlChar* external_id,
                                  const xmlChar* system_id) {
  ParseGuard& guard = GuardOf(context);
  if (!guard.AdmitDoctype(name)) return guard.Stop();
  if (guard.inner_.internalSubset != nullptr) guard.inner_.internalSubset(context, name, external_id, system_id);
}

// Nothing outside a package is ever read: the external subset a declaration names is not
// loaded, whatever the parser's options ask.
void ParseGuard::OnExternalSubset(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  GuardOf(context).Stopped();
}

// What only a DTD holds. None of it reaches an admitted document; should a declaration get
// past AdmitDoctype, the first one refuses the document (libxml2 has built it in full by
// then, whatever that cost, but builds no other).
void ParseGuard::OnElementDecl(void* context, const xmlChar*, int, xmlElementContent*) {
  GuardOf(context).RefuseDtd("a DTD declaration");
}

void ParseGuard::OnAttributeDecl(void* context, const xmlChar*, const xmlChar*, int, int, const xmlChar*,
                                 xmlEnumeration* values) {
  FreeValues(values);  // the handler's to free
  GuardOf(context).RefuseDtd("a DTD declaration");
}

void ParseGuard::OnEntityDecl(void* context, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
  GuardOf(context).RefuseDtd("a DTD declaration");
}

void ParseGuard::OnUnparsedEntityDecl(void* context, const xmlChar*, const xmlChar*, const xmlChar*, const xmlChar*) {
  GuardOf(context).RefuseDtd("a DTD declaration");
}

void ParseGuard::OnNotationDecl(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  GuardOf(context).RefuseDtd("a DTD declaration");
}

xmlEntity* ParseGuard::OnGetParameterEntity(void* context, const xmlChar*) {
  GuardOf(context).RefuseDtd("a parameter-entity reference");
  return nullptr;
}

xmlEntity* ParseGuard::OnGetEntity(void* context, const xmlChar* name) {
  ParseGuard& guard = GuardOf(context);
  if (guard.Stopped() || guard.inner_.getEntity == nullptr) return nullptr;
  return guard.inner_.getEntity(context, name);
}

void ParseGuard::OnReference(void* context, const xmlChar* name) {
  ParseGuard& guard = GuardOf(context);
  if (guard.Stopped()) return;
  if (guard.inner_.reference != nullptr) guard.inner_.reference(context, name);
}

void ParseGuard::OnStartElement(void* context, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri,
                                int namespace_count, const xmlChar** namespaces, int attribute_count,
                                int defaulted_count, const xmlChar** attributes) {
  ParseGuard& guard = GuardOf(context);
  if (!guard.AdmitElement(namespace_count, namespaces, attribute_count, attributes)) return guard.Stop();
  if (guard.inner_.startElementNs != nullptr) {
    guard.inner_.startElementNs(context, local, prefix, uri, namespace_count, namespaces, attribute_count,
                                defaulted_count, attributes);
  }
}

void ParseGuard::OnEndElement(void* context, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri) {
  ParseGuard& guard = GuardOf(context);
  if (guard.Stopped()) return;
  if (guard.inner_.endElementNs != nullptr) guard.inner_.endElementNs(context, local, prefix, uri);
}

void ParseGuard::OnCharacters(void* context, const xmlChar* text, int length) {
  ParseGuard& guard = GuardOf(context);
  if (!guard.AdmitText(length)) return guard.Stop();
  if (guard.inner_.characters != nullptr) guard.inner_.characters(context, text, length);
}

void ParseGuard::OnWhitespace(void* context, const xmlChar* text, int length) {
  ParseGuard& guard = GuardOf(context);
  if (!guard.AdmitText(length)) return guard.Stop();
  if (guard.inner_.ignorableWhitespace != nullptr) guard.inner_.ignorableWhitespace(context, text, length);
}

void ParseGuard::OnCData(void* context, const xmlChar* text, int length) {
  ParseGuard& guard = GuardOf(context);
  if (!guard.AdmitText(length)) return guard.Stop();
  if (guard.inner_.cdataBlock != nullptr) guard.inner_.cdataBlock(context, text, length);
}

void ParseGuard::OnComment(void* context, const xmlChar* text) {
  ParseGuard& guard = GuardOf(context);
  if (!guard.AdmitNode(Length(text))) return guard.Stop();
  if (guard.inner_.comment != nullptr) guard.inner_.comment(context, text);
}

void ParseGuard::OnInstruction(void* context, const xmlChar* target, const xmlChar* data) {
  ParseGuard& guard = GuardOf(context);
  if (!guard.AdmitNode(Length(target) + Length(data))) return guard.Stop();
  if (guard.inner_.processingInstruction != nullptr) guard.inner_.processingInstruction(context, target, data);
}

void ParseGuard::OnError(void* context, const char* message, ...) {
  va_list arguments;
  va_start(arguments, message);
  const std::string text = Format(message, arguments);
  va_end(arguments);
  GuardOf(context).Diagnose(XML_ERR_ERROR, nullptr, 0, text);
}

void ParseGuard::OnWarning(void* context, const char* message, ...) {
  va_list arguments;
  va_start(arguments, message);
  const std::string text = Format(message, arguments);
  va_end(arguments);
  GuardOf(context).Diagnose(XML_ERR_WARNING, nullptr, 0, text);
}

void ParseGuard::OnStructuredError(void* context, xmlError* error) {
  if (error == nullptr) return;
  GuardOf(context).Diagnose(error->level, error->file, error->line, error->message ? error->message : "");
}

// libxml2 reports the declaration standing just past its name, identifiers and white
// space. Admitted are the forms real documents carry: a name, then either the closing '>'
// or an internal subset of nothing but white space and its "]>"; and only where the
// parser goes on without reading a subset, which it does when a '[' follows the '>'
// (libxml2 steps over whatever stands there and then reads a subset at a '['). Anything
// else refuses the document, however the parse got there.
bool ParseGuard::AdmitDoctype(const xmlChar* name) {
  if (!refusal_.empty()) return false;
  xmlParserInput& input = *parser_->input;
  const auto subset = [this] {
    Refuse("'" + url_ + "' has a DTD internal subset");
    return false;
  };
  std::size_t at = 0;
  if (name != nullptr && Peek(input, at) == '[') {
    while (IsBlank(Peek(input, ++at))) {
    }
    if (Peek(input, at) != ']') return subset();
    while (IsBlank(Peek(input, ++at))) {
    }
  }
  if (name == nullptr || Peek(input, at) != '>') {
    Refuse("'" + url_ + "' has a malformed document type declaration");
    return false;
  }
  if (Peek(input, at + 1) == '[') return subset();
  return true;
}

void ParseGuard::RefuseDtd(const char* what) {
  Refuse("'" + url_ + "' has " + what);
  Stop();
}

bool ParseGuard::AdmitElement(int namespace_count, const xmlChar** namespaces, int attribute_count,
                              const xmlChar** attributes) {
  if (refusal_.empty() && static_cast<std::size_t>(attribute_count) > kMaxAttributes) {
    Refuse("an element of '" + url_ + "' carries more than " + std::to_string(kMaxAttributes) + " attributes");
  }
  if (refusal_.empty() && static_cast<std::size_t>(parser_->nsNr) / 2 > kMaxNamespaces) {
    Refuse("'" + url_ + "' has more than " + std::to_string(kMaxNamespaces) + " namespaces in scope");
  }
  std::size_t cost = kNodeBytes;
  // Five pointers per attribute: local name, prefix, namespace, value start, value end.
  for (int i = 0; refusal_.empty() && i < attribute_count; ++i) {
    cost += kAttributeBytes + static_cast<std::size_t>(attributes[5 * i + 4] - attributes[5 * i + 3]);
  }
  // Two pointers per namespace: prefix, URI.
  for (int i = 0; refusal_.empty() && i < namespace_count; ++i) {
    cost += kNamespaceBytes + Length(namespaces[2 * i + 1]);
  }
  return SpendTree(cost);
}

bool ParseGuard::AdmitText(int length) {
  const bool joins = TrailingText(*parser_) != nullptr;
  return SpendTree(static_cast<std::size_t>(length) + (joins ? 0 : kNodeBytes + kTextBytes));
}

bool ParseGuard::AdmitNode(std::size_t bytes) {
  // A comment or processing instruction of the internal subset is one of its declarations.
  if (refusal_.empty() && parser_->inSubset == 1) {
    Refuse("'" + url_ + "' has a DTD declaration");
    return false;
  }
  return SpendTree(kNodeBytes + kTextBytes + bytes);
}

bool ParseGuard::SpendTree(std::size_t cost) {
  if (!refusal_.empty()) return false;
  if (!builds_tree_ || budget_.SpendTree(cost)) return true;
  RefuseTree();
  return false;
}

void ParseGuard::RefuseTree() {
  Refuse("'" + url_ + "' takes the book's documents past " + std::to_string(ParseBudget::kMaxTree) + " bytes");
}

void ParseGuard::Diagnose(int level, const char* file, int line, const std::string& text) {
  if (level == XML_ERR_FATAL && first_error_.empty()) {
    first_error_ = "line " + std::to_string(line) + ": " + text.substr(0, text.find_last_not_of('\n') + 1);
  }
  if (++diagnostics_ > kMaxDiagnosticsRead) {
    Refuse("'" + url_ + "' draws more than " + std::to_string(kMaxDiagnosticsRead) + " parser errors and warnings");
  }
  // libxml2 may still hold its input here, so the parse ends at its next step: its loops
  // check for the end, no more input is read (AdmitInput), and the next handler stops
  // the parser. Its handlers stay on, for a handler silenced would let the parser read on
  // unheard.
  if (!refusal_.empty()) parser_->instate = XML_PARSER_EOF;
  if (diagnostics_ > kMaxDiagnosticsPrinted) return;
  const char* kind = level == XML_ERR_WARNING ? "warning" : "error";
  xmlGenericError(xmlGenericErrorContext, "%s:%d: %s : %s", file != nullptr ? file : url_.c_str(), line, kind,
                  text.c_str());
}

void ParseGuard::Refuse(const std::string& reason) {
  if (refusal_.empty()) refusal_ = reason;
}

void ParseGuard::Stop() { xmlStopParser(parser_); }

bool ParseGuard::Stopped() {
  if (refusal_.empty()) return false;
  Stop();
  return true;
}

}  // namespace vro::xml
