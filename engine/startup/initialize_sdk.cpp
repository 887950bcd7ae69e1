/*
 * Registers the built-in archive kinds with their path tests and brings up the process-wide engine
 * state. Each test is a cheap probe of the path: a folder open, a four-byte signature read, or a
 * look for a URL or a leading brace. OpenLocal uses only the folder and ZIP tests, in that order,
 * so it never yields a remote archive.
 */
#include "engine/startup/initialize_sdk.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/file.h"
#include "engine/archive/folder_archive.h"
#include "engine/archive/zip_archive.h"
#include "engine/filter/filter_manager.h"
#include "engine/io/utf8_path.h"
#include "engine/remote/str_archive.h"

namespace vro {

namespace {

bool IsFolder(const std::string& path) { return base::Directory::open(path).ok(); }

// A file that starts with a ZIP local-file header.
bool StartsWithZipSignature(const std::string& path) {
  std::FILE* file = io::fopen_utf8(path.c_str(), "r");
  if (file == nullptr) return false;
  unsigned char bytes[4] = {};
  const std::size_t n = std::fread(bytes, 1, sizeof bytes, file);
  std::fclose(file);
  return n == 4 && bytes[0] == 0x50 && bytes[1] == 0x4B && bytes[2] == 0x03 && bytes[3] == 0x04;
}

// A URL, a text that names no file (it may be a request itself), or a file whose
// first bytes open a JSON request.
bool MayBeRemoteRequest(const std::string& path) {
  if (path.empty()) return false;
  if (path.find("http") != std::string::npos) return true;
  std::FILE* file = io::fopen_utf8(path.c_str(), "rb");
  // A path that cannot be opened still counts, so a missing file or a bare request text goes to
  // the remote kind.
  if (file == nullptr) return true;
  char head[5] = {};
  std::fread(head, 1, 4, file);
  std::fclose(file);
  // head keeps a zero in its fifth byte, so strchr looks only at the bytes read. A brace after the
  // fourth byte does not count.
  return std::strchr(head, '{') != nullptr;
}

}  // namespace

void Archive::Initialize() {
  Register([](const std::string& path) { return std::make_unique<StrArchive>(path); }, MayBeRemoteRequest);
  Register([](const std::string& path) { return std::make_unique<ZipArchive>(path); }, StartsWithZipSignature);
  Register([](const std::string& path) { return std::make_unique<FolderArchive>(path); }, IsFolder);
}

std::unique_ptr<Archive> Archive::OpenLocal(const std::string& path) {
  if (IsFolder(path)) return std::make_unique<FolderArchive>(path);
  if (StartsWithZipSignature(path)) return std::make_unique<ZipArchive>(path);
  return nullptr;
}

void InitializeSdk() {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  if (!Archive::HasRegisteredKinds()) Archive::Initialize();
  if (FilterManager::s_instance == nullptr) FilterManager::s_instance = std::make_unique<FilterManagerImpl>();
}

}  // namespace vro
