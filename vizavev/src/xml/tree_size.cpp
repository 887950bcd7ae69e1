#include "vizavev/xml/tree_size.h"

#include <algorithm>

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
  // Every character but the last, with the one after it, counted without branches in runs
  // short enough for counters of a byte, which the compiler counts many at a time: each
  // document a reader parses is measured first, some of them twice.
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t last = text.empty() ? 0 : text.size() - 1;
  for (size_t run = 0; run < last; run += 127) {
    const size_t end = std::min(last, run + 127);
    unsigned char run_nodes = 0;
    unsigned char run_attributes = 0;
    for (size_t i = run; i < end; ++i) {
      const unsigned char c = bytes[i];
      const unsigned char next = bytes[i + 1];
      run_nodes += (c == '<') & (next != '/');
      run_nodes += (c == '>') & (next != '<') & (next != '\0');
      run_attributes += c == '=';
    }
    nodes += run_nodes;
    attributes += run_attributes;
  }
  // The last character has nothing after it.
  if (!text.empty()) {
    nodes += text.back() == '<';
    attributes += text.back() == '=';
  }
  return nodes * kNodeBytes + attributes * kAttributeBytes;
}

}  // namespace vizavev::xml
