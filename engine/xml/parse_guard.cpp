#include "engine/xml/parse_guard.h"

#include <libxml/globals.h>
#include <libxml/parserInternals.h>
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

// More of the parser's input, converted as it goes: false at its end or on failure. The
// input's pointers follow its buffer wherever that moves, as libxml2's own growing does.
bool GrowInput(xmlParserInput& input) {
  if (input.buf == nullptr || input.buf->buffer == nullptr) return false;
  const std::ptrdiff_t at = input.cur - input.base;
  const int read = xmlParserInputBufferGrow(input.buf, 1 << 12);
  const xmlChar* content = xmlBufContent(input.buf->buffer);
  input.base = content;
  input.cur = content + at;
  input.end = xmlBufEnd(input.buf->buffer);
  return read > 0;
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

void* ParseGuard::State(void* context) { return GuardOf(context).state_; }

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

// Every handler stops the parser once the document is refused: a refusal found while
// libxml2 reports a diagnostic cannot stop it there.
void ParseGuard::OnInternalSubset(void* context, const xmlChar* name, const xmlChar* external_id,
                                  const xmlChar* system_id) {
  ParseGuard& guard = GuardOf(context);
  if (!guard.AdmitDoctype()) return guard.Stop();
  if (guard.inner_.internalSubset != nullptr) guard.inner_.internalSubset(context, name, external_id, system_id);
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

bool ParseGuard::AdmitDoctype() {
  if (!refusal_.empty()) return false;
  // The parser reads an internal subset when a '[' comes next. One that holds nothing but
  // white space declares nothing, and reads as if it were not there.
  xmlParserInput& input = *parser_->input;
  if (input.cur == nullptr || *input.cur != '[') return true;
  for (std::size_t at = 1;; ++at) {
    if (input.cur + at >= input.end && !GrowInput(input)) break;
    if (input.cur[at] == ']') return true;
    if (!IsBlank(input.cur[at])) break;
  }
  refused_subset_ = true;
  Refuse("'" + url_ + "' has a DTD internal subset");
  return false;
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

bool ParseGuard::AdmitNode(std::size_t bytes) { return SpendTree(kNodeBytes + kTextBytes + bytes); }

bool ParseGuard::SpendTree(std::size_t cost) {
  if (!refusal_.empty()) return false;
  if (!builds_tree_ || budget_.SpendTree(cost)) return true;
  Refuse("'" + url_ + "' takes the book's documents past " + std::to_string(ParseBudget::kMaxTree) + " bytes");
  return false;
}

void ParseGuard::Diagnose(int level, const char* file, int line, const std::string& text) {
  if (++diagnostics_ > kMaxDiagnosticsRead) {
    Refuse("'" + url_ + "' draws more than " + std::to_string(kMaxDiagnosticsRead) + " parser errors and warnings");
  }
  // libxml2 may still hold its input here, so the parse ends at its next step: loops
  // check for the end, and the next handler stops the parser. Its handlers stay on, for
  // a handler silenced would let the parser read on unheard, a DTD's subset included.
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

}  // namespace vro::xml
