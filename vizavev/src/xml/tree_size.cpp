#include "vizavev/xml/tree_size.h"

namespace vizavev::xml {
namespace {

// pugixml's records on a 64-bit machine: a node holds its header, name, value and five
// links; an attribute its header, name, value and two links.
constexpr uint64_t kNodeBytes = 64;
constexpr uint64_t kAttributeBytes = 40;

// The characters counted at once. Each document a reader parses is measured first, so the
// count should go at memory speed: GCC vectorizes a loop whose count is known when it is
// compiled at -O2 (sixteen characters at a time with SSE2, which every x86-64 has), but a
// loop of any other count only at -O3. Plain code in blocks needs no intrinsics and no
// second path for other machines. Fewer than 256, so that a byte holds each count.
constexpr size_t kBlock = 64;

struct Counts {
  unsigned char nodes = 0;
  unsigned char attributes = 0;
};

// What the `length` characters at `at`, each with the one after it, count; no more than
// kBlock, without a branch.
Counts count(const unsigned char* at, size_t length) {
  Counts counts;
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = at[i];
    const unsigned char next = at[i + 1];
    counts.nodes += (c == '<') & (next != '/');
    counts.nodes += (c == '>') & (next != '<') & (next != '\0');
    counts.attributes += c == '=';
  }
  return counts;
}

}  // namespace

uint64_t tree_bytes_at_most(std::string_view text) {
  if (text.empty()) return 2 * kNodeBytes;
  // The document node, and a text before the first "<".
  uint64_t nodes = 2;
  uint64_t attributes = 0;
  const auto add = [&](Counts counts) {
    nodes += counts.nodes;
    attributes += counts.attributes;
  };
  // Every character but the last, with the one after it: whole blocks, then what is left.
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t last = text.size() - 1;
  size_t i = 0;
  for (; last - i >= kBlock; i += kBlock) add(count(bytes + i, kBlock));
  add(count(bytes + i, last - i));
  // The last character has nothing after it.
  nodes += text.back() == '<';
  attributes += text.back() == '=';
  return nodes * kNodeBytes + attributes * kAttributeBytes;
}

}  // namespace vizavev::xml
