// The bounds every parse of a package document runs under. libxml2 2.9 lets a document of
// a few kilobytes cost minutes or gigabytes: entity references expand without limit,
// each attribute and namespace declaration is checked against all the others of its
// element, a DTD's declarations cost more than their text before any handler hears of
// them, every diagnostic is formatted and printed however many there are, and a few
// kilobytes of deflate make millions of nodes. The guard wraps the parser's handlers,
// reads the DTD's internal subset before the parser does (SubsetScan), spends the book's
// ParseBudget as the document grows, and refuses the document once it passes a bound,
// stopping the parser there.
#pragma once

#include <libxml/parser.h>

#include <cstddef>
#include <map>
#include <string>

#include "engine/xml/parse_budget.h"

namespace vro::xml {

class ParseGuard {
 public:
  // Each entity reference, and each attribute an element takes from the DTD's defaults,
  // costs this much of the expansion on top of its text.
  static constexpr std::size_t kReferenceCost = 64;
  // The most attributes an element carries (libxml2 grows its table of them by doubling,
  // so the parse notices an element once it passes 206) or its DTD declares for one
  // element, and the most namespaces in scope.
  static constexpr std::size_t kMaxAttributes = 200;
  static constexpr std::size_t kMaxNamespaces = 64;
  // The declarations of entities, attributes, elements and notations a DTD may hold, and
  // the bytes of its internal subset.
  static constexpr std::size_t kMaxDeclarations = 1000;
  static constexpr std::size_t kMaxSubset = std::size_t{4} << 20;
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
  // the nodes the parser reports count against the budget's tree account; a parse that
  // keeps no tree of its own starts to count them once it calls CountTree().
  ParseGuard(const char* url, xmlParserCtxt* parser, void* state, ParseBudget& budget, bool builds_tree);
  ~ParseGuard();
  ParseGuard(const ParseGuard&) = delete;
  ParseGuard& operator=(const ParseGuard&) = delete;

  // Why the document was refused; empty while it is not.
  const std::string& refusal() const { return refusal_; }
  // Checks the parser's tables in the middle of an element, as its input arrives:
  // false, refused, when they have grown past the bounds. The parser is not stopped, as
  // it is busy reading; the caller fails the read instead.
  bool AdmitInput();
  // From now on the nodes the parser reports count against the tree account.
  void CountTree() { builds_tree_ = true; }

  // The guard of the parse whose handler receives `context`, and the caller's state.
  static ParseGuard& Of(void* context);
  static void* State(void* context);

 private:
  static xmlEntity* OnEntity(void* context, const xmlChar* name);
  static xmlEntity* OnParameterEntity(void* context, const xmlChar* name);
  static void OnInternalSubset(void* context, const xmlChar* name, const xmlChar* external_id,
                               const xmlChar* system_id);
  static void OnEntityDeclaration(void* context, const xmlChar* name, int type, const xmlChar* public_id,
                                  const xmlChar* system_id, xmlChar* content);
  static void OnAttributeDeclaration(void* context, const xmlChar* element, const xmlChar* name, int type, int def,
                                     const xmlChar* default_value, xmlEnumeration* tree);
  static void OnElementDeclaration(void* context, const xmlChar* name, int type, xmlElementContent* content);
  static void OnNotationDeclaration(void* context, const xmlChar* name, const xmlChar* public_id,
                                    const xmlChar* system_id);
  static void OnUnparsedEntityDeclaration(void* context, const xmlChar* name, const xmlChar* public_id,
                                          const xmlChar* system_id, const xmlChar* notation);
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

  xmlEntity* Resolve(xmlParserCtxt* parser, const xmlChar* name);
  void ScanInternalSubset(xmlParserCtxt* parser);
  // Counts one more declaration: false, refused, past kMaxDeclarations.
  bool Declare(xmlParserCtxt* parser, std::size_t bytes);
  bool AdmitElement(xmlParserCtxt* parser, int namespace_count, const xmlChar** namespaces, int attribute_count,
                    int defaulted_count, const xmlChar** attributes);
  // Counts text the parser adds to the tree: a node of its own unless it joins the text
  // node before it.
  bool AdmitText(xmlParserCtxt* parser, int length);
  void Diagnose(xmlParserCtxt* parser, int level, int code, const char* file, int line, const std::string& text);
  bool SpendExpansion(std::size_t cost);
  bool SpendJoined(std::size_t cost);
  bool SpendTree(std::size_t cost);
  void Refuse(const std::string& reason);
  // Stops `parser` and the document's own parser, from a handler of the document's
  // content: libxml2 lets go of its input there.
  void Stop(xmlParserCtxt* parser);
  // Stops them from where the parser may still hold its input, as when it reports a
  // diagnostic: nothing more is built or reported, and the parse ends at its next step.
  void Interrupt(xmlParserCtxt* parser);

  std::string url_;
  xmlParserCtxt* document_parser_;
  void* state_;
  ParseBudget& budget_;
  bool builds_tree_;
  xmlSAXHandler inner_;  // the handlers wrapped
  xmlStructuredErrorFunc saved_structured_;
  void* saved_structured_context_;
  std::size_t declarations_ = 0;
  std::map<std::string, std::size_t> attributes_declared_;  // by element name
  int diagnostics_ = 0;
  std::string refusal_;
};

}  // namespace vro::xml
