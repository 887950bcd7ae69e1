// The adapters that put the engine's container, package, items and streams behind the
// interfaces of interfaces.h. Each adapter owns what it wraps. Path arguments are cut at
// their first NUL byte before they reach the engine, as a C caller would see them.
#pragma once

#include <memory>
#include <string>

#include "engine/api/interfaces.h"

namespace vro {

class Container;
class Package;
class SeekableByteStream;

class ContainerVireo : public IContainer {
 public:
  // The opened container, or null when the file holds none; the engine's exceptions
  // (an unknown archive kind, a missing container.xml, specification errors) pass on.
  // An http(s) URL is read over HTTP; every other path only as a local folder or ZIP
  // file (Archive::OpenLocal), so a file that starts with anything but a ZIP local-file
  // header is "Path does not point to a recognised archive file".
  static std::unique_ptr<ContainerVireo> open(const std::string& path);

  explicit ContainerVireo(std::shared_ptr<Container> container);
  ~ContainerVireo() override;

  std::unique_ptr<IPackage> defaultPackage() const override;
  IArchive* archive() const override;
  std::optional<filter::EncryptionMeta> encryptionData(const std::string& path) const override;

 private:
  std::shared_ptr<Container> container_;
  mutable std::unique_ptr<IArchive> archive_;
};

class PackageVireo : public IPackage {
 public:
  // Never null; an empty package gives an adapter whose isValid() is false.
  static std::unique_ptr<PackageVireo> wrap(std::shared_ptr<Package> package);

  bool isValid() const override { return package_ != nullptr; }
  std::string BasePath() const override;
  std::shared_ptr<IManifestItem> ManifestItemAtRelativePath(const std::string& path) const override;
  bool hasResourceAtRelativePath(const std::string& path) const override;
  bool hasResourceAtDirectPath(const std::string& path) const override;
  std::size_t GetFilterChainSize(std::shared_ptr<IManifestItem> item) const override;
  std::unique_ptr<io::IByteStream> GetFilterChainByteStream(std::shared_ptr<IManifestItem> item) const override;
  std::unique_ptr<io::IByteStream> GetFilterChainByteStreamRange(std::shared_ptr<IManifestItem> item) const override;
  std::unique_ptr<io::IByteStream> ReadStreamForItemAtPath(const std::string& path) const override;
  std::unique_ptr<io::ISeekableByteStream> OpenSeekableReader(std::shared_ptr<IManifestItem> item) const override;

 private:
  explicit PackageVireo(std::shared_ptr<Package> package) : package_(std::move(package)) {}
  std::shared_ptr<Package> package_;
};

// An owned engine seekable stream behind the seekable-stream interface.
class OwningSeekableStream : public io::ISeekableByteStream {
 public:
  explicit OwningSeekableStream(std::unique_ptr<SeekableByteStream> stream);
  ~OwningSeekableStream() override;

  std::size_t ReadBytes(void* buffer, std::size_t length) override;
  // whence 1 from the current position, 2 from the end, anything else from the start.
  std::size_t Seek(std::size_t offset, int whence) override;
  std::size_t Position() const override;
  std::size_t Size() override;
  bool IsOpen() const override;

 private:
  std::unique_ptr<SeekableByteStream> stream_;
};

}  // namespace vro
