/*
 * Runs one libxml2 parse over the bytes a subclass's read() delivers, building a Document or
 * feeding the caller's SAX handlers. Every entry point goes through Parse. Parse wraps the
 * parser's handlers in a ParseGuard, sets the per-parse fields, and hands read_cb and close_cb to
 * xmlCtxtReadIO with this object as their context. Exceptions from the source are kept in failure_
 * and rethrown once the parser context is freed.
 */
#include "engine/xml/input_buffer.h"

#include <strings.h>

#include <cstring>
#include <stdexcept>

#include "engine/xml/parser_init.h"
#include "engine/xml/xml_exception.h"

namespace vro::xml {
namespace {

constexpr std::uint8_t kUtf8Bom[] = {0xEF, 0xBB, 0xBF};

std::uint8_t* Bytes(char* buffer) { return reinterpret_cast<std::uint8_t*>(buffer); }

// libxml2 trusts the count it is given: a source claiming more than it was asked for
// would have the parser read past its buffer, so that is a failure too.
int ForParser(std::ptrdiff_t count, std::size_t asked) {
  // A read of 4096 bytes reporting 5000 gives -1, as does any negative count; 0 passes on as the
  // end of input.
  if (count < 0 || static_cast<std::size_t>(count) > asked) return -1;
  return static_cast<int>(count);
}

}  // namespace

std::shared_ptr<Document> InputBuffer::xmlReadDocument(const char* URL, const char* encoding, int options) {
  // A budget of its own, so this document is bounded alone rather than together with a book's
  // others.
  ParseBudget budget;
  return Parse(URL, encoding, options, nullptr, nullptr, budget);
}

std::shared_ptr<Document> InputBuffer::xmlReadDocument(const char* URL, const char* encoding, int options,
                                                       ParseBudget& budget) {
  return Parse(URL, encoding, options, nullptr, nullptr, budget);
}

void InputBuffer::ReadEvents(const char* URL, int options, const xmlSAXHandler& sax, void* state,
                             ParseBudget& budget) {
  Parse(URL, nullptr, options, &sax, state, budget);
}

std::shared_ptr<Document> InputBuffer::Parse(const char* URL, const char* encoding, int options,
                                             const xmlSAXHandler* sax, void* state, ParseBudget& budget) {
  InitializeParser();
  std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> parser(xmlNewParserCtxt(), xmlFreeParserCtxt);
  if (!parser) throw InternalError("Failed to create xml parser");
  // Copied before the guard is built, since the guard keeps the handlers it finds as the ones it
  // passes events on to.
  if (sax != nullptr) *parser->sax = *sax;
  ParseGuard guard(URL, parser.get(), state, budget, sax == nullptr);
  encoding_ = encoding;
  failure_ = nullptr;
  guard_ = &guard;
  const bool recover = (options & XML_PARSE_RECOVER) != 0;
  // The parser always recovers, so the caller's choice is checked against wellFormed below
  // instead.
  options = (options | XML_PARSE_RECOVER | XML_PARSE_NONET) & ~XML_PARSE_HUGE;
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(xmlCtxtReadIO(parser.get(), read_cb, close_cb, this, URL,
                                                                   encoding, options),
                                                     xmlFreeDoc);
  // read_cb looks at guard_ only while it is set, and the guard itself dies when Parse returns.
  guard_ = nullptr;
  const bool well_formed = parser->wellFormed != 0;
  parser.reset();  // closes the source
  // A source failure outranks a guard refusal.
  if (failure_) std::rethrow_exception(failure_);
  if (!guard.refusal().empty()) throw std::runtime_error(guard.refusal());
  if (!recover && !well_formed) {
    if (sax == nullptr) return {};
    const std::string& error = guard.first_error();
    throw std::runtime_error("'" + std::string(URL ? URL : "") + "' is not well-formed XML" +
                             (error.empty() ? "" : " (" + error + ")"));
  }
  if (!doc) return {};
  auto document = std::make_shared<Document>(doc.get());
  // Released only after the wrapper exists, so a throw from make_shared still frees the tree.
  doc.release();
  return document;
}

int InputBuffer::read_cb(void* context, char* buffer, int length) {
  auto* self = static_cast<InputBuffer*>(context);
  if (self->failure_ || (self->guard_ != nullptr && !self->guard_->AdmitInput())) return -1;
  try {
    return self->ReadForParser(buffer, length);
  } catch (...) {
    self->failure_ = std::current_exception();
    return -1;
  }
}

int InputBuffer::close_cb(void* context) {
  auto* self = static_cast<InputBuffer*>(context);
  try {
    return self->close() ? 0 : -1;
  } catch (...) {
    // The first exception is kept: one from a read is not replaced by one from close.
    if (!self->failure_) self->failure_ = std::current_exception();
    return -1;
  }
}

int InputBuffer::ReadForParser(char* buffer, int length) {
  const char* encoding = encoding_;
  // Cleared at once, so only the parse's first read looks for a mark.
  encoding_ = nullptr;
  if (length <= 0) return 0;
  const auto size = static_cast<std::size_t>(length);
  // Told the encoding, libxml2 takes a mark for content whatever case the name is in.
  if (encoding == nullptr || strcasecmp(encoding, "utf-8") != 0 || size < 3) {
    return ForParser(read(Bytes(buffer), size), size);
  }
  const std::ptrdiff_t head = read(Bytes(buffer), 3);
  if (head <= 0 || head > 3) return ForParser(head, 3);
  // Bytes EF BB BF give kept 0, and the rest of the read lands over them; "<?x" gives kept 3, and
  // the rest follows them.
  const bool bom = head == 3 && std::memcmp(buffer, kUtf8Bom, 3) == 0;
  const std::size_t kept = bom ? 0 : static_cast<std::size_t>(head);
  // A failure after the first bytes is still a failure, not a short read.
  const int rest = ForParser(read(Bytes(buffer) + kept, size - kept), size - kept);
  if (rest < 0) return rest;
  return static_cast<int>(kept) + rest;
}

}  // namespace vro::xml
