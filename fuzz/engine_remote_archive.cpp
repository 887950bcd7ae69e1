// The ZIP-over-HTTP archive against a loopback server, through the archive registry as
// a package URL is opened. The input's first byte picks how the server answers (ranges
// honoured or ignored, no length, lower-case header names, parts of at most 4 bytes);
// the rest describes a small ZIP (input_file.h). Every entry read over HTTP gives the
// bytes a read of the same file from disk gives, or fails: never other bytes.
#include <curl/curl.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/archive/archive.h"
#include "engine/startup/initialize_sdk.h"
#include "fuzz/check.h"
#include "fuzz/input_file.h"
#include "test_support/range_server.h"

namespace {

using vro::testing::Quirk;

// A stalling server is left out: it holds each read until the stall limit, by design.
constexpr Quirk kQuirks[] = {Quirk::kNone, Quirk::kIgnoreRange, Quirk::kNoLength, Quirk::kLowerCase,
                             Quirk::kShortParts};

vro::testing::RangeServer& Server() {
  static vro::testing::RangeServer* server = [] {
    setenv("NO_PROXY", "127.0.0.1", 1);
    curl_global_init(CURL_GLOBAL_ALL);
    vro::InitializeSdk();
    return new vro::testing::RangeServer();  // lives until exit: the process serves with it
  }();
  return *server;
}

// The entry's whole content, or nothing when the stream fails or the entry is refused
// before it is read, as one that expands too far is.
std::optional<std::string> ReadEntry(const vro::Archive& archive, const std::string& name) {
  std::unique_ptr<vro::ByteStream> stream;
  try {
    stream = archive.ByteStreamAtPath(name);
  } catch (const std::runtime_error& e) {
    FUZZ_CHECK(std::string_view(e.what()).starts_with("entry expands too far: "));
    return std::nullopt;
  }
  if (!stream || !stream->IsOpen()) return std::nullopt;
  const std::string content = vro::testing::ReadAll(*stream);
  if (stream->Error() != 0) return std::nullopt;
  return content;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Quirk quirk = kQuirks[data[0] % std::size(kQuirks)];
  if (!fuzz::WriteZipInput(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1))) return 0;
  vro::testing::RangeServer& server = Server();
  server.ClearLog();
  server.Serve("/book.zip", fuzz::ReadInput(), quirk);

  const auto local = vro::Archive::Open(fuzz::InputPath());
  FUZZ_CHECK(local != nullptr);
  std::vector<std::string> names;
  local->EachItem([&](const vro::ArchiveItemInfo& info) { names.push_back(info.Path()); });

  std::unique_ptr<vro::Archive> remote;
  try {
    remote = vro::Archive::Open(server.Url("/book.zip"));
  } catch (const std::exception&) {
    return 0;  // a server that gives no length is refused
  }
  FUZZ_CHECK(remote != nullptr);
  std::vector<std::string> remote_names;
  remote->EachItem([&](const vro::ArchiveItemInfo& info) { remote_names.push_back(info.Path()); });
  FUZZ_CHECK(remote_names == names);
  for (const std::string& name : names) {
    const auto over_http = ReadEntry(*remote, name);
    if (over_http) FUZZ_CHECK(over_http == ReadEntry(*local, name));
  }
  return 0;
}
