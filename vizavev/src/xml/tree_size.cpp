#include "vizavev/xml/tree_size.h"

namespace vizavev::xml {
namespace {

// pugixml's records on a 64-bit machine: a node holds its header, name, value and five
// links; an attribute its header, name, value and two links.
constexpr uint64_t kNodeBytes = 64;
constexpr uint64_t kAttributeBytes = 40;

}  // namespace

uint64_t tree_bytes_at_most(std::string_view text) {
  // The document node, and a text before the first "<".
  uint64_t nodes = 2;
  uint64_t attributes = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    switch (text[i]) {
      case '<':
        nodes += next != '/';
        break;
      case '>':
        nodes += next != '<' && next != '\0';
        break;
      case '=':
        ++attributes;
        break;
      default:
        break;
    }
  }
  return nodes * kNodeBytes + attributes * kAttributeBytes;
}

}  // namespace vizavev::xml
