// The engine's ZIP archive over arbitrary bytes: open as the engine opens a local package
// file, list, and read every entry both ways the engine reads (ArchiveReader for the XML
// parser, ZipFileByteStream for resources). A read that ends cleanly delivers exactly the
// recorded size, and the stream gives the same bytes again after seeking back; an entry
// that expands too far is refused before it is read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <ios>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/book_limits.h"
#include "engine/archive/archive.h"
#include "engine/startup/initialize_sdk.h"
#include "fuzz/check.h"
#include "fuzz/input_file.h"

namespace {

// Entry content kept for comparisons; larger entries are only counted.
constexpr std::size_t kCompareLimit = 1 << 20;

// The entry through the ArchiveReader: empty when it can't be opened or fails.
std::optional<std::string> ReadWithReader(const vro::Archive& archive, const std::string& name) {
  auto reader = archive.ReaderAtPath(name);
  if (!reader) return std::nullopt;
  std::string content;
  std::vector<char> buffer(4096);
  std::size_t total = 0;
  for (;;) {
    const std::ptrdiff_t n = reader->Read(buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    FUZZ_CHECK(static_cast<std::size_t>(n) <= buffer.size());
    total += static_cast<std::size_t>(n);
    if (total <= kCompareLimit) content.append(buffer.data(), static_cast<std::size_t>(n));
  }
  FUZZ_CHECK(total == reader->TotalSize());
  FUZZ_CHECK(reader->Position() == total);
  FUZZ_CHECK(reader->AtEnd());
  return total <= kCompareLimit ? std::optional(content) : std::nullopt;
}

// The rest of the stream: empty when a read fails.
std::optional<std::string> ReadRest(vro::ByteStream& stream) {
  std::string content;
  std::vector<char> buffer(4096);
  for (;;) {
    const std::size_t n = stream.ReadBytes(buffer.data(), buffer.size());
    FUZZ_CHECK(n <= buffer.size());
    if (n == 0) break;
    if (content.size() < kCompareLimit) content.append(buffer.data(), n);
  }
  if (stream.Error() != 0) return std::nullopt;
  return content;
}

void CheckStream(const vro::Archive& archive, const std::string& name, const std::optional<std::string>& expected) {
  auto base = archive.ByteStreamAtPath(name);
  FUZZ_CHECK(base != nullptr);
  if (!base->IsOpen()) return;
  auto& stream = dynamic_cast<vro::SeekableByteStream&>(*base);
  const std::size_t size = stream.BytesAvailable();
  const auto whole = ReadRest(stream);
  if (!whole) return;
  if (size >= kCompareLimit) return;
  FUZZ_CHECK(whole->size() == size);
  if (expected) FUZZ_CHECK(*whole == *expected);
  // Back to the middle, then to the start: the same bytes again.
  FUZZ_CHECK(stream.Seek(size / 2, std::ios_base::beg) == size / 2);
  const auto tail = ReadRest(stream);
  if (tail) FUZZ_CHECK(*tail == whole->substr(size / 2));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::WriteInput(std::string_view(reinterpret_cast<const char*>(data), size));
  vro::InitializeSdk();
  std::unique_ptr<vro::Archive> archive;
  try {
    archive = vro::Archive::OpenLocal(fuzz::InputPath());
  } catch (const std::exception&) {
    return 0;  // no ZIP libzip can open
  }
  if (!archive) return 0;
  std::vector<vro::ArchiveItemInfo> items;
  archive->EachItem([&](const vro::ArchiveItemInfo& info) { items.push_back(info); });
  for (const vro::ArchiveItemInfo& info : items) {
    const std::string& name = info.Path();
    // Names that the path mapping leaves alone are found as they are.
    const bool plain = !name.empty() && name.find('%') == std::string::npos && name.front() != '/';
    if (plain) {
      FUZZ_CHECK(archive->ContainsItem(name));
      FUZZ_CHECK(archive->InfoAtPath(name).Path() == name);
    }
    try {
      const auto content = ReadWithReader(*archive, name);
      if (plain) CheckStream(*archive, name, content);
    } catch (const std::runtime_error& e) {
      // Refused before a byte is read, by the rule every reader of a book applies, for an
      // entry of that name (a name may be given to several entries, and is looked up once).
      FUZZ_CHECK(std::string_view(e.what()).starts_with("entry expands too far: "));
      FUZZ_CHECK(std::any_of(items.begin(), items.end(), [&](const vro::ArchiveItemInfo& other) {
        return other.Path() == name && !other.IsStored() &&
               !base::check_expansion(other.UncompressedSize(), other.CompressedSize()).ok();
      }));
    }
  }
  return 0;
}
