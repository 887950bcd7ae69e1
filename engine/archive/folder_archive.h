// A package lying unpacked in a folder tree. Entry paths are relative to the folder;
// a path with a ".." component names nothing, so no entry reaches outside the folder.
// Nothing is held open between calls.
#pragma once

#include <cstdio>
#include <string>

#include "engine/archive/archive.h"

namespace vro {

class FolderArchive : public Archive {
 public:
  class FolderItemInfo : public ArchiveItemInfo {};

  // Stores the folder path; checks nothing.
  explicit FolderArchive(const std::string& path);

  // Does nothing: a folder archive can't enumerate its entries.
  void EachItem(std::function<void(const ArchiveItemInfo&)> visitor) const override;
  bool ContainsItem(const std::string& path) const override;
  // Removes the file.
  bool DeleteItem(const std::string& path) override;
  // Answers true and creates nothing.
  bool CreateFolder(const std::string& path) override;
  // A FileByteStream opened "rb".
  std::unique_ptr<ByteStream> ByteStreamAtPath(const std::string& path, bool flag = false) const override;
  std::unique_ptr<ArchiveReader> ReaderAtPath(const std::string& path) const override;
  std::unique_ptr<ByteStream> WriterAtPath(const std::string& path, bool, bool) override;
  // The path as given; both sizes are the file's size (0 when it can't be read).
  ArchiveItemInfo InfoAtPath(const std::string& path) const override;

 private:
  // The root, one '/', then the entry path as given.
  std::string FullPath(const std::string& path) const;
};

}  // namespace vro
