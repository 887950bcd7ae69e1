// Engine start-up fills process-wide state (the archive registry, the filter manager):
// this program has it to itself.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/archive/folder_archive.h"
#include "engine/startup/initialize_sdk.h"
#include "engine/remote/str_exception.h"
#include "engine/archive/zip_archive.h"
#include "engine/filter/filter_chain_byte_stream_range.h"
#include "engine/filter/filter_manager.h"
#include "test_support/zip_fixture.h"

namespace vro {
namespace {

using testing::TempDir;
using testing::WriteFile;
using testing::WriteZip;

// Upper-cases whole resources.
class UpperFilter : public ContentFilter {
 public:
  // Its accept test takes any item, so it joins every chain it is registered for.
  UpperFilter() : ContentFilter([](auto) { return true; }) {}
  void* FilterData(FilterContext*, void* data, std::size_t length, std::size_t* out) override {
    auto* bytes = static_cast<unsigned char*>(data);
    std::transform(bytes, bytes + length, bytes, [](unsigned char c) { return std::toupper(c); });
    *out = length;
    // Transforms in place and returns the caller's own buffer.
    return data;
  }
};

std::unique_ptr<SeekableByteStream> Seekable(std::unique_ptr<ByteStream> stream) {
  // Assumes the archive's byte stream is in fact seekable; the static_cast does not check.
  return std::unique_ptr<SeekableByteStream>(static_cast<SeekableByteStream*>(stream.release()));
}

std::string ReadAll(ByteStream& stream) {
  // Sizes the buffer from BytesAvailable and trims it to what one read returns.
  std::string data(stream.BytesAvailable(), '\0');
  data.resize(stream.ReadBytes(data.data(), data.size()));
  return data;
}

enum class Kind { None, Folder, Zip, Remote };

Kind KindOf(const std::string& path) {
  try {
    // The remote kind is recognised by its StrException rather than by type, since these cases
    // expect opening it to fail.
    std::unique_ptr<Archive> archive = Archive::Open(path);
    if (archive == nullptr) return Kind::None;
    if (dynamic_cast<ZipArchive*>(archive.get())) return Kind::Zip;
    if (dynamic_cast<FolderArchive*>(archive.get())) return Kind::Folder;
  } catch (const StrException&) {
    return Kind::Remote;  // the ZIP-over-HTTP kind was chosen and failed
  }
  return Kind::None;
}

TEST(StartUp, OpenPicksTheArchiveKindForAPath) {
  // The ZIP-over-HTTP kind asks the loopback addresses below, never a proxy.
  setenv("NO_PROXY", "127.0.0.1", 1);
  InitializeSdk();
  TempDir dir;
  std::filesystem::create_directories(dir / "http-folder");
  WriteZip(dir / "book.epub", {{"mimetype", "application/epub+zip", true}});
  WriteZip(dir / "http-book.epub", {{"mimetype", "application/epub+zip", true}});
  WriteFile(dir / "plain.txt", "plain text");
  // Two bytes are too short for the four-byte signature test.
  WriteFile(dir / "short.bin", "PK");
  WriteFile(dir / "request.json", "{\"url\": \"http://127.0.0.1:1/a.epub\"}");
  WriteFile(dir / "late-brace.json", "    {}");
  // The expectations show the order of the path tests. Folder and ZIP win over the remote test
  // even for paths containing http, a file that cannot be opened falls to the remote kind, and a
  // brace counts only within the first four bytes.
  const std::pair<std::string, Kind> cases[] = {
      {dir.str(), Kind::Folder},
      {dir / "http-folder", Kind::Folder},
      {dir / "book.epub", Kind::Zip},
      {dir / "http-book.epub", Kind::Zip},
      {"http://127.0.0.1:1/book.epub", Kind::Remote},
      {"https://127.0.0.1:1/book.epub", Kind::Remote},
      {dir / "request.json", Kind::Remote},
      {dir / "missing.epub", Kind::Remote},
      {dir / "plain.txt", Kind::None},
      {dir / "short.bin", Kind::None},
      {dir / "late-brace.json", Kind::None},
      {"", Kind::None},
  };
  // The path is streamed with each failure so the failing case is named.
  for (const auto& [path, kind] : cases) EXPECT_EQ(KindOf(path), kind) << path;
}

// A package opened through the registry delivers its entries through a filter chain.
TEST(StartUp, PackagesReadThroughTheFilterChain) {
  InitializeSdk();
  TempDir dir;
  WriteZip(dir / "book.epub", {{"mimetype", "application/epub+zip", true}, {"OEBPS/a.xhtml", "<p>hello</p>", false}});
  std::filesystem::create_directories(dir / "folder/OEBPS");
  WriteFile(dir / "folder/OEBPS/a.xhtml", "<p>hello</p>");

  // upper is taken while the filter is registered and still upper-cases after
  // ClearRegisteredFilters, so a chain keeps its filters once built. plain is taken afterwards and
  // passes bytes through.
  FilterManager::s_instance->RegisterFilter("upper", 1, [](auto) { return std::make_shared<UpperFilter>(); });
  std::shared_ptr<FilterChain> upper = FilterManager::ChainForPackage(nullptr);
  FilterManager::s_instance->ClearRegisteredFilters();
  std::shared_ptr<FilterChain> plain = FilterManager::ChainForPackage(nullptr);

  // A ZIP and a folder archive must give the same entry bytes.
  for (const std::string& path : {dir / "book.epub", dir / "folder"}) {
    SCOPED_TRACE(path);
    std::unique_ptr<Archive> archive = Archive::Open(path);
    ASSERT_NE(archive, nullptr);
    ASSERT_TRUE(archive->ContainsItem("OEBPS/a.xhtml"));
    EXPECT_EQ(ReadAll(
                  *upper->GetFilterChainByteStream(nullptr, Seekable(archive->ByteStreamAtPath("OEBPS/a.xhtml")))),
              "<P>HELLO</P>");
    auto ranged = plain->GetFilterChainByteStreamRange(nullptr, Seekable(archive->ByteStreamAtPath("OEBPS/a.xhtml")));
    auto* range_stream = dynamic_cast<FilterChainByteStreamRange*>(ranged.get());
    ASSERT_NE(range_stream, nullptr);
    char buffer[8];
    // Bytes 3 to 7 of "<p>hello</p>" are "hello". The buffer has room for 8, but the range limits
    // the read to 5.
    ByteRange range{3, 5, false};
    EXPECT_EQ(std::string(buffer, range_stream->ReadBytes(buffer, sizeof buffer, range)), "hello");
  }
  std::vector<std::string> names;
  // Entries come back in the order they were written to the ZIP.
  Archive::Open(dir / "book.epub")->EachItem([&](const ArchiveItemInfo& info) { names.push_back(info.Path()); });
  EXPECT_EQ(names, (std::vector<std::string>{"mimetype", "OEBPS/a.xhtml"}));
}

}  // namespace
}  // namespace vro
