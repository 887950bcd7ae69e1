#include "engine/xml/parser_init.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <mutex>

namespace vro::xml {
namespace {

// A package is untrusted input: nothing it names outside itself is ever read.
xmlParserInput* RefuseExternalLoad(const char*, const char*, xmlParserCtxt*) { return nullptr; }

}  // namespace

void InitializeParser() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(RefuseExternalLoad);
  });
}

}  // namespace vro::xml
