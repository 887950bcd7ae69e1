#include "engine/xml/input_buffer.h"

#include <strings.h>

#include <cstring>

#include "engine/xml/parser_init.h"

namespace vro::xml {
namespace {

constexpr std::uint8_t kUtf8Bom[] = {0xEF, 0xBB, 0xBF};

std::uint8_t* Bytes(char* buffer) { return reinterpret_cast<std::uint8_t*>(buffer); }

// libxml2 trusts the count it is given: a source claiming more than it was asked for
// would have the parser read past its buffer, so that is a failure too.
int ForParser(std::ptrdiff_t count, std::size_t asked) {
  if (count < 0 || static_cast<std::size_t>(count) > asked) return -1;
  return static_cast<int>(count);
}

}  // namespace

std::shared_ptr<Document> InputBuffer::xmlReadDocument(const char* URL, const char* encoding, int options) {
  InitializeParser();
  encoding_ = encoding;
  failure_ = nullptr;
  options = (options | XML_PARSE_NONET) & ~XML_PARSE_HUGE;
  xmlDoc* doc = xmlReadIO(read_cb, close_cb, this, URL, encoding, options);
  if (failure_) {
    xmlFreeDoc(doc);
    std::rethrow_exception(failure_);
  }
  if (doc == nullptr) return {};
  return std::make_shared<Document>(doc);
}

void InputBuffer::xmlSaxParse(const char* URL, int options, const xmlSAXHandler& sax, void* state) {
  InitializeParser();
  encoding_ = nullptr;
  failure_ = nullptr;
  options = (options | XML_PARSE_NONET) & ~XML_PARSE_HUGE;
  xmlSAXHandler handler = sax;
  // The context copies the handler, and closes the source itself when it cannot be made.
  xmlParserCtxt* parser = xmlCreateIOParserCtxt(&handler, nullptr, read_cb, close_cb, this, XML_CHAR_ENCODING_NONE);
  if (parser != nullptr) {
    parser->_private = state;
    xmlCtxtUseOptions(parser, options);
    if (URL != nullptr && parser->input != nullptr && parser->input->filename == nullptr) {
      parser->input->filename = reinterpret_cast<char*>(xmlStrdup(reinterpret_cast<const xmlChar*>(URL)));
    }
    xmlParseDocument(parser);
    // What the document handlers kept: the DTD and its entities.
    xmlFreeDoc(parser->myDoc);
    parser->myDoc = nullptr;
    xmlFreeParserCtxt(parser);
  }
  if (failure_) std::rethrow_exception(failure_);
}

int InputBuffer::read_cb(void* context, char* buffer, int length) {
  auto* self = static_cast<InputBuffer*>(context);
  if (self->failure_) return -1;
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
    if (!self->failure_) self->failure_ = std::current_exception();
    return -1;
  }
}

int InputBuffer::ReadForParser(char* buffer, int length) {
  const char* encoding = encoding_;
  encoding_ = nullptr;
  if (length <= 0) return 0;
  const auto size = static_cast<std::size_t>(length);
  // Told the encoding, libxml2 takes a mark for content whatever case the name is in.
  if (encoding == nullptr || strcasecmp(encoding, "utf-8") != 0 || size < 3) {
    return ForParser(read(Bytes(buffer), size), size);
  }
  const std::ptrdiff_t head = read(Bytes(buffer), 3);
  if (head <= 0 || head > 3) return ForParser(head, 3);
  const bool bom = head == 3 && std::memcmp(buffer, kUtf8Bom, 3) == 0;
  const std::size_t kept = bom ? 0 : static_cast<std::size_t>(head);
  // A failure after the first bytes is still a failure, not a short read.
  const int rest = ForParser(read(Bytes(buffer) + kept, size - kept), size - kept);
  if (rest < 0) return rest;
  return static_cast<int>(kept) + rest;
}

}  // namespace vro::xml
