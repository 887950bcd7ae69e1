// A byte source that feeds libxml2's parser through callbacks, and the one parse of it.
#pragma once

#include <libxml/parser.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

#include "engine/xml/node.h"

namespace vro::xml {

// How the engine parses every package document: recover from malformed markup, expand
// internal entities and fill in DTD default attributes. External entities and DTDs are
// never loaded (see InitializeParser), and there is no network access.
inline constexpr int kPackageParseOptions = XML_PARSE_RECOVER | XML_PARSE_NOENT | XML_PARSE_DTDATTR | XML_PARSE_NONET;

class InputBuffer : public WrapperBase<InputBuffer> {
 public:
  // Parses the source once. `URL` names the document in diagnostics; `encoding` (may be
  // null) overrides detection. Network access and huge-document mode are never
  // allowed, whatever `options` ask. Empty when the parser produced no document. An
  // exception from read() or close() ends the parse and is rethrown here unchanged.
  std::shared_ptr<Document> xmlReadDocument(const char* URL, const char* encoding, int options);
  // Parses the source once, under the same rules, into `sax` (a SAX2 handler) and builds
  // no tree. The handlers receive the parser context: its `_private` is `state`. Leave
  // libxml2's own document and DTD handlers in place, so that entities and default
  // attributes reach the element handlers as they would reach a tree. Exceptions as above.
  void xmlSaxParse(const char* URL, int options, const xmlSAXHandler& sax, void* state);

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
  int ReadForParser(char* buffer, int length);

  // Set for the first read of a parse only: with UTF-8 named, a leading byte-order mark
  // is dropped, as the parser would otherwise see it as content.
  const char* encoding_ = nullptr;
  // What read() or close() threw; libxml2's C frames must not be unwound.
  std::exception_ptr failure_;
};

}  // namespace vro::xml
