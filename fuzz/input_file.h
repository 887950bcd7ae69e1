// Fuzz inputs that the code under test must open as files: one private temporary file
// per process (in TMPDIR when set), rewritten for every input and removed at exit. A
// process stopped by a finding (an abort, a sanitizer report, libFuzzer's time or memory
// limit) runs no exit handlers, so the file carries the process id in its name, and the
// next process removes what processes that no longer run left behind.
// Inputs that describe a ZIP package are text, so the fuzzer mutates names and documents
// rather than CRCs:
//
//   == META-INF/container.xml        an entry stored as it is
//   <container ...>...
//   =z OEBPS/content.opf             an entry deflated
//   <package ...>...
//
//   =Z 1073741824 OEBPS/big.bin      an entry deflated, its headers recording that size
//   =S 1073741824 OEBPS/big.bin      the same stored
//   =<                               bytes in front of the archive (WriteZipInput)
//   {"url": "http://127.0.0.1:9/"}
//
// Every line that starts with "== ", "=z ", "=Z " or "=S " begins an entry named by the
// rest of the line (after the size for the last two); the entry holds the lines up to the
// next such line or "=<". A line "=<" begins the text that goes in front of the archive.
// Text before the first of these lines is ignored.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "fuzz/check.h"
#include "test_support/package_fixture.h"

namespace fuzz {

inline constexpr std::string_view kInputPrefix = "vireo-fuzz-";

// Removes from `folder` the files of processes that are gone ("vireo-fuzz-<pid>-..."),
// with whatever a target put beside its file under the same name.
inline void RemoveLeftInputs(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(kInputPrefix)) continue;
    const std::string_view rest = std::string_view(name).substr(kInputPrefix.size());
    const std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos) continue;
    const auto pid = base::parse_unsigned_decimal(rest.substr(0, dash));
    if (!pid || *pid == 0 || *pid > INT_MAX) continue;
    if (kill(static_cast<pid_t>(*pid), 0) == -1 && errno == ESRCH) left.push_back(entry.path());
  }
  std::error_code ignored;  // another process may be removing the same leftovers
  for (const auto& path : left) std::filesystem::remove_all(path, ignored);
}

inline const std::string& InputPath() {
  static const std::string path = [] {
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    RemoveLeftInputs(folder);
    std::string pattern = (folder / (std::string(kInputPrefix) + std::to_string(getpid()) + "-XXXXXX")).string();
    const int fd = mkstemp(pattern.data());
    FUZZ_CHECK(fd != -1);
    close(fd);
    return pattern;
  }();
  static const bool removed_at_exit = std::atexit([] { unlink(InputPath().c_str()); }) == 0;
  (void)removed_at_exit;
  return path;
}

inline void WriteInput(std::string_view bytes) {
  std::FILE* file = std::fopen(InputPath().c_str(), "wb");
  FUZZ_CHECK(file != nullptr);
  FUZZ_CHECK(std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
  FUZZ_CHECK(std::fclose(file) == 0);
}

inline std::string ReadInput() {
  std::ifstream in(InputPath(), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a text describes: the entries of the archive, and what goes in front of it.
struct ZipInput {
  std::vector<vro::testing::Entry> entries;
  std::string prefix;
};

// The entry a line "=Z <size> <name>" or "=S <size> <name>" begins, when it is one.
inline std::optional<vro::testing::Entry> SizedEntry(std::string_view line) {
  if (!line.starts_with("=Z ") && !line.starts_with("=S ")) return std::nullopt;
  const std::size_t space = line.find(' ', 3);
  if (space == std::string_view::npos) return std::nullopt;
  const auto size = base::parse_unsigned_decimal(line.substr(3, space - 3));
  if (!size || *size > INT64_MAX) return std::nullopt;
  return vro::testing::Entry{std::string(line.substr(space + 1)),
                             {},
                             line[1] == 'Z',
                             static_cast<std::int64_t>(*size)};
}

inline ZipInput ParseZipInput(std::string_view text) {
  ZipInput input;
  std::string* data = nullptr;  // what the current line goes to
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    if (line.starts_with("== ") || line.starts_with("=z ")) {
      input.entries.push_back({std::string(line.substr(3)), {}, line[1] == 'z'});
      data = &input.entries.back().data;
    } else if (const auto sized = SizedEntry(line)) {
      input.entries.push_back(*sized);
      data = &input.entries.back().data;
    } else if (line == "=<") {
      data = &input.prefix;
    } else if (data != nullptr) {
      data->append(line);
      if (end < text.size()) *data += '\n';
    }
    at = end + 1;
  }
  return input;
}

inline std::vector<vro::testing::Entry> ZipEntries(std::string_view text) { return ParseZipInput(text).entries; }

// The writer flags every name as UTF-8, and libzip rightly refuses such an archive as
// inconsistent when a name is not UTF-8 or holds a control character other than tab or CR.
inline bool IsUtf8EntryName(std::string_view name) {
  return base::is_valid_utf8(name) && std::none_of(name.begin(), name.end(), [](char c) {
           return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r';
         });
}

// The ZIP that `text` describes, written to InputPath(), after the text in front of it
// when `with_prefix` (only for targets that open the file as a book is opened, which never
// takes such a file for a request to send). False when it describes no entry, or one name
// twice: readers find only the first of those, so what the text says the second holds
// could never be checked. False too for a name libzip would not take as UTF-8.
inline bool WriteZipInput(std::string_view text, bool with_prefix = false) {
  const ZipInput input = ParseZipInput(text);
  if (input.entries.empty()) return false;
  std::set<std::string> names;
  for (const auto& entry : input.entries) {
    if (!IsUtf8EntryName(entry.name) || !names.insert(entry.name).second) return false;
  }
  vro::testing::WriteZip(InputPath(), input.entries, with_prefix ? input.prefix : std::string());
  return true;
}

}  // namespace fuzz
