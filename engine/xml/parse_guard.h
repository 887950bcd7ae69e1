// The bounds every parse of a package document runs under. libxml2 2.9 lets a document of
// a few kilobytes cost minutes: entity references expand into attribute values without
// limit, each attribute and namespace declaration is checked against all the others of
// its element, and every error is formatted and printed, however many there are. The
// guard wraps the parser's handlers and refuses the document once it passes one of these
// bounds.
#pragma once

#include <libxml/parser.h>

#include <cstddef>
#include <string>

namespace vro::xml {

class InputBuffer;

class ParseGuard {
 public:
  // What entity references may add to a document in all: each reference costs
  // kReferenceCost and its entity's text or, once the entity is parsed, the text and
  // names a copy of its nodes holds; each attribute an element takes from the DTD's
  // defaults costs kReferenceCost and its value.
  static constexpr std::size_t kMaxExpansion = std::size_t{4} << 20;
  static constexpr std::size_t kReferenceCost = 64;
  // The most attributes an element carries (libxml2 grows its table of them by doubling,
  // so the parse notices an element once it passes 206) and the most namespaces in scope.
  static constexpr std::size_t kMaxAttributes = 200;
  static constexpr std::size_t kMaxNamespaces = 64;
  // Diagnostics (errors and warnings) printed per document; the rest are dropped, and a
  // document that draws more than kMaxDiagnosticsRead is refused.
  static constexpr int kMaxDiagnosticsPrinted = 100;
  static constexpr int kMaxDiagnosticsRead = 10000;

  // Guards the parse by `parser` of the document `url` from `source`, and installs
  // itself in the parser: the handlers of `parser->sax` are wrapped, and its `_private`
  // slot points to the guard. `state` is the caller's, for ParseState().
  ParseGuard(const char* url, xmlParserCtxt* parser, void* state);
  ParseGuard(const ParseGuard&) = delete;
  ParseGuard& operator=(const ParseGuard&) = delete;

  // Why the document was refused; empty while it is not.
  const std::string& refusal() const { return refusal_; }
  // Checks the parser's tables in the middle of an element, as its input arrives:
  // false, refused, when they have grown past the bounds. The parser is not stopped, as
  // it is busy reading; the caller fails the read instead.
  bool AdmitInput();

  // The caller's state of the parse whose handler receives `context`.
  static void* State(void* context);

 private:
  static xmlEntity* OnEntity(void* context, const xmlChar* name);
  static void OnStartElement(void* context, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri,
                             int namespace_count, const xmlChar** namespaces, int attribute_count,
                             int defaulted_count, const xmlChar** attributes);
  static void OnError(void* context, const char* message, ...);
  static void OnWarning(void* context, const char* message, ...);

  xmlEntity* Resolve(xmlParserCtxt* parser, const xmlChar* name);
  bool AdmitElement(xmlParserCtxt* parser, int defaulted_count, const xmlChar** defaulted);
  void Report(void* context, const std::string& text, bool warning);
  // Adds `cost` to the expansion: false, refused, once it passes the bound.
  bool Spend(std::size_t cost);
  void Refuse(const std::string& reason);
  // Stops `parser` and the document's own parser.
  void Stop(xmlParserCtxt* parser);

  std::string url_;
  xmlParserCtxt* document_parser_;
  void* state_;
  xmlSAXHandler inner_;  // the handlers wrapped
  std::size_t expansion_ = 0;
  int diagnostics_ = 0;
  std::string refusal_;
};

}  // namespace vro::xml
