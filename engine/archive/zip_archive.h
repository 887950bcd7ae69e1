// A package stored as a ZIP file, read through libzip.
//
// The libzip handle is shared: the archive and every stream it hands out hold a share
// of its owner, whose deleter runs zip_close when the last share goes, and one
// recursive mutex guards every libzip call on the handle, by the archive and by its
// streams. The file is opened for modification: entries deleted and folders added
// through the archive are written back by that last zip_close.
//
// Subclasses that obtain their handle another way (ZIP over HTTP opens it from a
// libzip source) construct with the protected default constructor and pass the handle
// to AdoptZip(); they then share the owner and the mutex like a file archive, and the
// handle outlives the subclass object while streams use it. State that such a source
// reads must therefore live as long as the handle: let the source free it when libzip
// sends ZIP_SOURCE_FREE rather than in the subclass destructor.
#pragma once

#include <zip.h>

#include <memory>
#include <mutex>
#include <string>

#include "engine/archive/archive.h"

namespace vro {

class ZipArchive : public Archive {
 public:
  class ZipItemInfo : public ArchiveItemInfo {
   public:
    explicit ZipItemInfo(const zip_stat_t& stat);
  };

  // Opens the ZIP file at `path`. Throws std::runtime_error when neither libzip nor a
  // plain open of the file succeeds ("zip_open() failed (...) and open() failed
  // (errno N)") or when the file is no ZIP ("zip_open() failed (...), zip_fdopen()
  // failed (...)").
  explicit ZipArchive(const std::string& path);
  ~ZipArchive() override;

  void EachItem(std::function<void(const ArchiveItemInfo&)> visitor) const override;
  bool ContainsItem(const std::string& path) const override;
  bool DeleteItem(const std::string& path) override;
  bool CreateFolder(const std::string& path) override;
  // Both throw for an entry that expands too far (CheckEntryExpansion).
  std::unique_ptr<ByteStream> ByteStreamAtPath(const std::string& path, bool flag = false) const override;
  // Looks the path up exactly as given (no escapes decoded, no leading '/' dropped).
  std::unique_ptr<ArchiveReader> ReaderAtPath(const std::string& path) const override;
  std::unique_ptr<ByteStream> WriterAtPath(const std::string& path, bool, bool) override;
  // Throws std::runtime_error "zip_stat(<path>) - <libzip text>" for a missing entry.
  ArchiveItemInfo InfoAtPath(const std::string& path) const override;
  bool DecodesPathEscapes() const override { return true; }

 protected:
  ZipArchive() = default;
  // Takes over `handle`: a new owner (closing it at the last release) and a new mutex.
  // A null handle only empties the owner. When either cannot be made, the handle is
  // closed and the failure passes on.
  void AdoptZip(zip_t* handle);

  zip_t* zip_ = nullptr;
  std::shared_ptr<zip_t> owner_;
  std::shared_ptr<std::recursive_mutex> mutex_;
};

}  // namespace vro
