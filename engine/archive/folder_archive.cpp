/*
 * Serves a package from an unpacked folder by joining each entry path to the root and going to the
 * file system on every call, after rejecting any path with a ".." component. Readers wrap a C file
 * handle whose size is taken once at open, and byte streams are file streams over the joined path.
 */
#include "engine/archive/folder_archive.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>

#include "engine/io/file_byte_stream.h"
#include "engine/io/utf8_path.h"

namespace vro {

namespace {

// Entry paths come from package documents; a ".." component would lead outside the
// package folder, so such a path names nothing.
bool LeavesFolder(const std::string& path) {
  // Splits the path at '/' and checks each component. "a/../b" is rejected at its second
  // component, while "a..b" is one component and passes. An empty path is one empty component and
  // passes.
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

class FolderReader : public ArchiveReader {
 public:
  FolderReader(std::FILE* file, std::int64_t size) : file_(file), size_(size) {}
  ~FolderReader() override { std::fclose(file_); }

  // The size is taken once in ReaderAtPath, so a file that grows afterwards still counts as ended
  // at that size here.
  bool AtEnd() const override { return std::ftell(file_) >= size_; }
  std::ptrdiff_t Read(void* buffer, std::size_t length) override {
    // fread's count is never negative, so this never reports failure with a negative value. Errors
    // and the end both show as a short or zero count.
    return static_cast<std::ptrdiff_t>(std::fread(buffer, 1, length, file_));
  }
  std::size_t TotalSize() const override { return static_cast<std::size_t>(size_); }
  std::size_t Position() const override { return static_cast<std::size_t>(std::ftell(file_)); }

 private:
  std::FILE* file_;
  std::int64_t size_;
};

}  // namespace

FolderArchive::FolderArchive(const std::string& path) : Archive(path) {}

std::string FolderArchive::FullPath(const std::string& path) const { return Path() + "/" + path; }

void FolderArchive::EachItem(std::function<void(const ArchiveItemInfo&)>) const {}

bool FolderArchive::ContainsItem(const std::string& path) const {
  if (LeavesFolder(path)) return false;
  // Existence is tested by opening the file for reading, so a file that exists but can't be opened
  // counts as absent.
  std::FILE* file = io::fopen_utf8(FullPath(path).c_str(), "r");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

bool FolderArchive::DeleteItem(const std::string& path) {
  return !LeavesFolder(path) && std::remove(FullPath(path).c_str()) == 0;
}

bool FolderArchive::CreateFolder(const std::string&) { return true; }

std::unique_ptr<ByteStream> FolderArchive::ByteStreamAtPath(const std::string& path, bool) const {
  // An empty path opens nothing: the stream stays closed.
  const std::string full = LeavesFolder(path) ? std::string() : FullPath(path);
  return std::make_unique<FileByteStream>(full, std::ios_base::in | std::ios_base::binary);
}

std::unique_ptr<ArchiveReader> FolderArchive::ReaderAtPath(const std::string& path) const {
  if (LeavesFolder(path)) return nullptr;
  std::FILE* file = io::fopen_utf8(FullPath(path).c_str(), "rb");
  if (file == nullptr) return nullptr;
  // The size comes from seeking to the end and back to the start position. The reader therefore
  // begins at offset 0 with the whole file as its total.
  const long start = std::ftell(file);
  std::fseek(file, 0, SEEK_END);
  const long size = std::ftell(file);
  std::fseek(file, start, SEEK_SET);
  return std::make_unique<FolderReader>(file, size);
}

std::unique_ptr<ByteStream> FolderArchive::WriterAtPath(const std::string&, bool, bool) { return nullptr; }

ArchiveItemInfo FolderArchive::InfoAtPath(const std::string& path) const {
  FolderItemInfo info;
  info.SetPath(path);
  struct stat file;
  if (!LeavesFolder(path) && ::stat(FullPath(path).c_str(), &file) == 0) {
    info.SetCompressedSize(static_cast<std::uint64_t>(file.st_size));
    info.SetUncompressedSize(static_cast<std::uint64_t>(file.st_size));
  }
  return info;
}

}  // namespace vro
