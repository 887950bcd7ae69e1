// The bounds every parse of a package document runs under. libxml2 2.9 lets a document of
// a few kilobytes cost minutes or gigabytes: each attribute and namespace declaration is
// checked against all the others of its element, every diagnostic is formatted and
// printed however many there are, a few kilobytes of deflate make millions of nodes, and
// a DTD's declarations cost far more than their text before any handler hears of them,
// wherever recovery from an error lets the parser find one. So the DTD's internal subset
// is never read: the document that has one is refused as the parser reports its document
// type declaration. The guard wraps the parser's handlers, spends the book's ParseBudget
// as the document grows, and refuses the document once it passes a bound, stopping the
// parser there.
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
  // Whether it was refused for an internal subset, which says nothing of its size.
  bool refused_subset() const { return refused_subset_; }
  // Checks the parser's tables in the middle of an element, as its input arrives:
  // false, refused, when they have grown past the bounds. The parser is not stopped, as
  // it is busy reading; the caller fails the read instead.
  bool AdmitInput();
  // The caller's state, in a handler of the parse that receives `context`.
  static void* State(void* context);

 private:
  static void OnInternalSubset(void* context, const xmlChar* name, const xmlChar* external_id,
                               const xmlChar* system_id);
  static void OnStartElement(void* context, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri,
                             int namespace_count, const xmlChar** namespaces, int attribute_count,
                             int defaulted_count, const xmlChar** attributes);
  static void OnCharacters(void* context, const xmlChar* text, int length);
  static void OnWhitespace(void* context, const xmlChar* text, int length);
  static void OnCData(void* context, const xmlChar* text, int length);
  static void OnComment(void* context, const xmlChar* text);
  static void OnInstruction(void* context, const xmlChar* target, const xmlChar* data);
  static void OnError(void* context, const char* message, ...);
  static void OnWarning(void* context, const char* message, ...);
  static void OnStructuredError(void* context, xmlError* error);

  // Refuses a document type declaration followed by an internal subset that holds more
  // than white space, before the parser reads past its '['.
  bool AdmitDoctype();
  bool AdmitElement(int namespace_count, const xmlChar** namespaces, int attribute_count, const xmlChar** attributes);
  // Counts text the parser adds to the tree: a node of its own unless it joins the text
  // node before it.
  bool AdmitText(int length);
  // Counts a node of its own holding `bytes` of text.
  bool AdmitNode(std::size_t bytes);
  // Adds `cost` to the tree account, while the nodes reported count: false, refused,
  // once the document is refused or the account would pass its bound.
  bool SpendTree(std::size_t cost);
  void Diagnose(int level, const char* file, int line, const std::string& text);
  void Refuse(const std::string& reason);
  // Stops the parser, from a handler of the document's content: libxml2 lets go of its
  // input there, and reads no further.
  void Stop();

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
  bool refused_subset_ = false;
};

}  // namespace vro::xml
