// What the facade and its resources see of an open publication: interface classes over
// the engine's container, package, manifest items and archive. The adapters in
// adapters.h implement them; whatever an operation returns as a unique_ptr the caller
// owns, and a null result means "none" (no adapter throws on its own, but for a stream
// read that fails, which throws std::system_error(EIO) rather than pass for the end of
// the data; exceptions of the engine core pass through).
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/io/stream_interfaces.h"
#include "engine/filter/encryption_meta.h"

namespace vro {

class IManifestItem {
 public:
  virtual ~IManifestItem() = default;
  // The package's base path followed by the item's href.
  virtual std::string AbsolutePath() const = 0;
  virtual std::string MediaType() const = 0;
  virtual void SetAuxiliaryString(const std::string& text) = 0;
  // The item's bytes as stored, no filter applied.
  virtual std::unique_ptr<io::IByteStream> RawStream() const = 0;
};

class IArchiveReader {
 public:
  virtual ~IArchiveReader() = default;
  virtual std::size_t TotalSize() = 0;
  virtual std::size_t Read(void* buffer, std::size_t length) = 0;
};

class IArchive {
 public:
  virtual ~IArchive() = default;
  virtual std::unique_ptr<IArchiveReader> ReaderAtPath(const std::string& path) = 0;
};

// Every operation except isValid needs a valid package; the item arguments must come
// from ManifestItemAtRelativePath of the same layer.
class IPackage {
 public:
  virtual ~IPackage() = default;
  virtual bool isValid() const = 0;
  // The folder of the package document inside the archive, ending in '/' (or empty).
  virtual std::string BasePath() const = 0;
  virtual std::shared_ptr<IManifestItem> ManifestItemAtRelativePath(const std::string& path) const = 0;
  // An archive entry at BasePath() + path.
  virtual bool hasResourceAtRelativePath(const std::string& path) const = 0;
  // An archive entry at `path` from the archive's root.
  virtual bool hasResourceAtDirectPath(const std::string& path) const = 0;
  // How many content filters of the package's chain apply to the item.
  virtual std::size_t GetFilterChainSize(std::shared_ptr<IManifestItem> item) const = 0;
  // The item's bytes through its filters, read whole.
  virtual std::unique_ptr<io::IByteStream> GetFilterChainByteStream(std::shared_ptr<IManifestItem> item) const = 0;
  // The same as a ranged stream when the chain can serve ranges (SupportsRanges() then
  // tells), null when two or more filters apply.
  virtual std::unique_ptr<io::IByteStream> GetFilterChainByteStreamRange(
      std::shared_ptr<IManifestItem> item) const = 0;
  // The raw archive stream of the entry at `path` from the archive's root.
  virtual std::unique_ptr<io::IByteStream> ReadStreamForItemAtPath(const std::string& path) const = 0;
  virtual std::unique_ptr<io::ISeekableByteStream> OpenSeekableReader(std::shared_ptr<IManifestItem> item) const = 0;
};

class IContainer {
 public:
  virtual ~IContainer() = default;
  // The adapter of the default package, never null; isValid() is false without one.
  virtual std::unique_ptr<IPackage> defaultPackage() const = 0;
  // Owned by the container adapter; the same object on every call.
  virtual IArchive* archive() const = 0;
  // The encryption record of the resource at archive path `path`, parsed; nothing when
  // encryption.xml has none. One record at a time: a package may list thousands, and a
  // read needs one.
  virtual std::optional<filter::EncryptionMeta> encryptionData(const std::string& path) const = 0;
};

}  // namespace vro
