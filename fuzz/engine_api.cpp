// The engine end to end through its flat interface, as the reading core calls it: open a
// small generated package (input_file.h), read every entry by its name, close. Each call
// keeps the interface's promises (a failed read hands out no buffer, a successful one a
// buffer to free), and without encryption.xml no filter applies, so a successful read
// gives the stored bytes: an entry whose headers record another size never reads. Text
// in front of the archive makes a file the engine must not open.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "fuzz/input_file.h"
#include "fuzz/quiet_xml.h"
#include "engine/api/vireo_api.h"

namespace {

// The engine log goes to a private folder, not the user's, removed at exit.
const std::string& DataFolder() {
  static const std::string folder = fuzz::InputPath() + ".dat";
  return folder;
}

void KeepLogPrivate() {
  static const bool done = [] {
    std::filesystem::create_directories(DataFolder());
    setenv("VIREO_DAT_DIR", DataFolder().c_str(), 1);
    return std::atexit([] { std::filesystem::remove_all(DataFolder()); }) == 0;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  KeepLogPrivate();
  fuzz::QuietXml();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!fuzz::WriteZipInput(text, true)) return 0;
  const auto input = fuzz::ParseZipInput(text);
  const auto& entries = input.entries;

  vireo_handle* handle = reinterpret_cast<vireo_handle*>(1);
  if (vireo_epub_open(fuzz::InputPath().c_str(), &handle) != VIREO_OK) {
    FUZZ_CHECK(handle == nullptr);
    return 0;
  }
  FUZZ_CHECK(handle != nullptr);
  // A local file opens only as a local package: one that starts with anything but a ZIP
  // local header (a request glued in front of the archive) is never opened.
  FUZZ_CHECK(input.prefix.empty() || input.prefix.starts_with("PK\x03\x04"));
  bool filtered = false;
  for (const auto& entry : entries) filtered |= entry.name == "META-INF/encryption.xml";
  for (const auto& entry : entries) {
    std::uint8_t* buffer = reinterpret_cast<std::uint8_t*>(1);
    std::size_t length = 99;
    if (vireo_epub_read(handle, entry.name.c_str(), &buffer, &length) == VIREO_OK) {
      FUZZ_CHECK(buffer != nullptr);
      if (!filtered) FUZZ_CHECK(std::string_view(reinterpret_cast<char*>(buffer), length) == entry.data);
      vireo_free(buffer);
    } else {
      FUZZ_CHECK(buffer == nullptr && length == 0);
    }
  }
  FUZZ_CHECK(vireo_epub_close(handle) == VIREO_OK);
  return 0;
}
