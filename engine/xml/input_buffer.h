// A byte source that feeds libxml2's parser through callbacks, and the one parse of it.
#pragma once

#include <libxml/parser.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>

#include "engine/xml/node.h"
#include "engine/xml/parse_guard.h"

namespace vro::xml {

// How the engine parses every package document: recover from malformed markup, expand
// internal entities and fill in DTD default attributes. No document has either: no DTD
// declaration reaches a parse (see ParseGuard), and external entities and DTDs are never
// loaded (see InitializeParser), nor is there network access.
inline constexpr int kPackageParseOptions = XML_PARSE_RECOVER | XML_PARSE_NOENT | XML_PARSE_DTDATTR | XML_PARSE_NONET;

class InputBuffer : public WrapperBase<InputBuffer> {
 public:
  // Parses the source once into a tree, as a document of a book of its own. `URL` names
  // the document in diagnostics; `encoding` (may be null) overrides detection. Network
  // access and huge-document mode are never allowed, whatever `options` ask, and the
  // parse runs under the bounds of ParseGuard, in recovery mode: without
  // XML_PARSE_RECOVER, a document that is not well formed gives no document at the end.
  // Empty when the parser produced no document. An exception from read() or close() ends
  // the parse and is rethrown here unchanged; a document the guard refuses throws
  // std::runtime_error with the reason.
  std::shared_ptr<Document> xmlReadDocument(const char* URL, const char* encoding, int options);
  // The same, spending `budget`, the book's.
  std::shared_ptr<Document> xmlReadDocument(const char* URL, const char* encoding, int options, ParseBudget& budget);
  // The document heard through `sax`: libxml2's own tree handlers (xmlSAXVersion 2), some
  // of them replaced by the caller's, which find `state` through ParseGuard::State and
  // hear the whole document as recovery reads it, and count what they keep with
  // ParseGuard::Keep. Throws as above, and, without XML_PARSE_RECOVER in `options`,
  // std::runtime_error "'<URL>' is not well-formed XML (line N: <the parser's first
  // error>)" once a document that is not well formed has been heard.
  void ReadEvents(const char* URL, int options, const xmlSAXHandler& sax, void* state, ParseBudget& budget);

  // The total byte length of the source.
  virtual std::size_t size() const = 0;
  // The bytes delivered so far.
  virtual std::size_t position() const = 0;
  // Bytes delivered into `buffer`: 0 at the end of the source, negative on failure.
  virtual std::ptrdiff_t read(std::uint8_t* buffer, std::size_t length) = 0;
  // Called once the parser is done with the source; true when it closed cleanly.
  virtual bool close() { return false; }

  static int read_cb(void* context, char* buffer, int length);
  static int close_cb(void* context);

 private:
  // The parse both roads take.
  std::shared_ptr<Document> Parse(const char* URL, const char* encoding, int options, const xmlSAXHandler* sax,
                                  void* state, ParseBudget& budget);
  int ReadForParser(char* buffer, int length);

  // Set for the first read of a parse only: with UTF-8 named, a leading byte-order mark
  // is dropped, as the parser would otherwise see it as content.
  const char* encoding_ = nullptr;
  // What read() or close() threw; libxml2's C frames must not be unwound.
  std::exception_ptr failure_;
  // The guard of the parse under way, which looks at the parser as input arrives.
  ParseGuard* guard_ = nullptr;
};

}  // namespace vro::xml
