// The reading core's ZIP reader over arbitrary bytes: open, list, find and locate each
// entry by its name, and read it whatever its method (stored, deflate, deflate64, bzip2,
// LZMA, XZ, PPMd, Zstandard). A read that succeeds returns exactly the recorded size,
// and one that fails says why. No byte of the file is read as part of two entries.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/check.h"
#include "fuzz/input_file.h"
#include "vizavev/zip/zip_archive.h"

namespace {

// Every entry may claim up to the expansion floor from a few bytes of bzip2 or zstd, and
// a file of a few kilobytes holds many such entries. One read is bounded by the reader;
// the sum of them is bounded here, so an input is judged by what one read can cost.
constexpr std::uint64_t kReadBudget = 4 * vizavev::zip::Archive::kExpansionFloor;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::WriteInput(std::string_view(reinterpret_cast<const char*>(data), size));
  auto archive = vizavev::zip::Archive::open(fuzz::InputPath());
  if (!archive) {
    FUZZ_CHECK(!archive.error().empty());
    return 0;
  }
  std::uint64_t budget = kReadBudget;
  // From each located entry's local header to the end of its data.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
  for (const vizavev::zip::Entry& entry : archive->entries()) {
    // The first entry of a name is the one found by it.
    const vizavev::zip::Entry* found = archive->find(entry.name);
    FUZZ_CHECK(found != nullptr && found->name == entry.name && found <= &entry);
    const auto located = archive->locate(entry.name);
    if (located) {
      FUZZ_CHECK(*located == found);
      const auto offset = archive->data_offset(*found);
      FUZZ_CHECK(offset.ok());
      if (found == &entry) spans.emplace_back(entry.local_header_offset, *offset + entry.compressed_size);
    }
    if (entry.size > budget) break;
    budget -= entry.size;
    const auto content = archive->read(entry);
    if (content) {
      FUZZ_CHECK(content->size() == entry.size);
      FUZZ_CHECK(!entry.encrypted);
    } else {
      FUZZ_CHECK(!content.error().empty());
    }
  }
  std::sort(spans.begin(), spans.end());
  for (std::size_t i = 1; i < spans.size(); ++i) FUZZ_CHECK(spans[i - 1].second <= spans[i].first);
  return 0;
}
