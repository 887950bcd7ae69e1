// The bounds every parse of a package document runs under. libxml2 2.9 lets a document of
// a few kilobytes cost minutes or gigabytes: each attribute and namespace declaration is
// checked against all the others of its element, every diagnostic is formatted and
// printed however many there are, a few kilobytes of deflate make millions of nodes, and
// a DTD's declarations cost far more than their text before any handler hears of them.
// So no document ever reaches libxml2's DTD parser: its document type declaration is
// admitted only in the few forms real documents carry, and should a declaration reach a
// handler all the same, the document is refused there. The guard wraps the parser's
// handlers, spends the book's ParseBudget as the document grows, and refuses the document
// once it passes a bound, stopping the parser there.
#pragma once

#include <libxml/parser.h>

#include <cstddef>
#include <string>

#include "engine/xml/parse_budget.h"

namespace vro::xml {

class ParseGuard {
 public:
  // The most attributes an element carries (libxml2 grows its table of them by doubling,
  // so the parse notices an element once it passes 206), and the most namespaces in
  // scope.
  static constexpr std::size_t kMaxAttributes = 200;
  static constexpr std::size_t kMaxNamespaces = 64;
  // What a node costs the tree account besides its text: a node, the text a node holds
  // apart from it however short, an attribute (with the text node holding its value), a
  // namespace declaration.
  static constexpr std::size_t kNodeBytes = 128;
  static constexpr std::size_t kTextBytes = 32;
  static constexpr std::size_t kAttributeBytes = 256;
  static constexpr std::size_t kNamespaceBytes = 64;
  // Diagnostics (errors and warnings, of every kind) printed per document; the rest are
  // dropped, and a document that draws more than kMaxDiagnosticsRead is refused.
  static constexpr int kMaxDiagnosticsPrinted = 100;
  static constexpr int kMaxDiagnosticsRead = 10000;

  // Guards the parse by `parser` of the document `url` from `source`, spending `budget`,
  // and installs itself in the parser: the handlers of `parser->sax` are wrapped, its
  // `_private` slot points to the guard, and while the guard lives every diagnostic of
  // this thread comes to it. `state` is the caller's, for State(). With `builds_tree`,
  // the nodes the parser reports count against the budget's tree account. The parse
  // must run in recovery mode: without it libxml2 reads on past its first fatal error
  // with every handler, the guard's among them, silent.
  ParseGuard(const char* url, xmlParserCtxt* parser, void* state, ParseBudget& budget, bool builds_tree);
  ~ParseGuard();
  ParseGuard(const ParseGuard&) = delete;
  ParseGuard& operator=(const ParseGuard&) = delete;

  // Why the document was refused; empty while it is not.
  const std::string& refusal() const { return refusal_; }
  // The first error that made the document not well formed, with its line; empty while
  // there is none.
  const std::string& first_error() const { return first_error_; }
  // Checks the parser's tables in the middle of an element, as its input arrives:
  // false, refused, when they have grown past the bounds. The parser is not stopped, as
  // it is busy reading; the caller fails the read instead.
  bool AdmitInput();
  // The caller's state, in a handler of the parse that receives `context`.
  static void* State(void* context);
  // Counts `bytes` that a handler of the parse receiving `context` keeps of the document
  // against the book's tree account: false, the document refused and the parser stopped,
  // once the account has no room for them.
  static bool Keep(void* context, std::size_t bytes);

 private:
  static void OnInternalSubset(void* context, const xmlChar* name, const xmlChar* external_id,
                               const xmlChar* system_id);
  static void OnExternalSubset(void* context, const xmlChar* name, const xmlChar* external_id,
                               const xmlChar* system_id);
  static void OnElementDecl(void* context, const xmlChar* name, int type, xmlElementContent* content);
  static void OnAttributeDecl(void* context, const xmlChar* element, const xmlChar* name, int type, int def,
                              const xmlChar* default_value, xmlEnumeration* values);
  static void OnEntityDecl(void* context, const xmlChar* name, int type, const xmlChar* public_id,
                           const xmlChar* system_id, xmlChar* content);
  static void OnUnparsedEntityDecl(void* context, const xmlChar* name, const xmlChar* public_id,
                                   const xmlChar* system_id, const xmlChar* notation);
  static void OnNotationDecl(void* context, const xmlChar* name, const xmlChar* public_id, const xmlChar* system_id);
  static xmlEntity* OnGetParameterEntity(void* context, const xmlChar* name);
  static xmlEntity* OnGetEntity(void* context, const xmlChar* name);
  static void OnReference(void* context, const xmlChar* name);
  static void OnStartElement(void* context, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri,
                             int namespace_count, const xmlChar** namespaces, int attribute_count,
                             int defaulted_count, const xmlChar** attributes);
  static void OnEndElement(void* context, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri);
  static void OnCharacters(void* context, const xmlChar* text, int length);
  static void OnWhitespace(void* context, const xmlChar* text, int length);
  static void OnCData(void* context, const xmlChar* text, int length);
  static void OnComment(void* context, const xmlChar* text);
  static void OnInstruction(void* context, const xmlChar* target, const xmlChar* data);
  static void OnError(void* context, const char* message, ...);
  static void OnWarning(void* context, const char* message, ...);
  static void OnStructuredError(void* context, xmlError* error);

  // Admits a document type declaration named `name` only in the forms real documents
  // carry, and only where the parser goes on without reading an internal subset.
  bool AdmitDoctype(const xmlChar* name);
  // Refuses what only a DTD declares (`what`), which no admitted document has: the
  // second line, should a declaration ever get past AdmitDoctype.
  void RefuseDtd(const char* what);
  bool AdmitElement(int namespace_count, const xmlChar** namespaces, int attribute_count, const xmlChar** attributes);
  // Counts text the parser adds to the tree: a node of its own unless it joins the text
  // node before it.
  bool AdmitText(int length);
  // Counts a node of its own holding `bytes` of text, outside the DTD.
  bool AdmitNode(std::size_t bytes);
  // Adds `cost` to the tree account: false, refused, once the document is refused or the
  // account would pass its bound.
  bool SpendTree(std::size_t cost);
  void Diagnose(int level, const char* file, int line, const std::string& text);
  void Refuse(const std::string& reason);
  // Refuses the document for passing the tree account.
  void RefuseTree();
  // Stops the parser, from a handler: libxml2 lets go of its input there, and reads no
  // further.
  void Stop();
  // Whether the document was refused, stopping the parser if so: every handler asks
  // first, so whatever handler comes after a refusal ends the parse.
  bool Stopped();

  std::string url_;
  xmlParserCtxt* parser_;
  void* state_;
  ParseBudget& budget_;
  const bool builds_tree_;
  xmlSAXHandler inner_;  // the handlers wrapped
  xmlStructuredErrorFunc saved_structured_;
  void* saved_structured_context_;
  int diagnostics_ = 0;
  std::string refusal_;
  std::string first_error_;
};

}  // namespace vro::xml
