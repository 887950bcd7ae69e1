// The one interface the engine uses for every storage form of a package (a ZIP file, a
// folder tree, a ZIP served over HTTP), and the process-wide registry that picks the
// archive kind for a path.
//
// Archive paths are UTF-8 byte strings compared byte for byte. Lookups that find
// nothing answer false, an empty pointer or a stream that is not open; constructors
// throw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/io/byte_stream.h"

namespace vro {

// Metadata of one archive entry, returned by value.
class ArchiveItemInfo {
 public:
  virtual ~ArchiveItemInfo() = default;

  // The entry name (for a ZIP entry, as stored in the archive).
  const std::string& Path() const { return path_; }
  // True when the entry's data is not compressed.
  bool IsStored() const { return stored_; }
  std::uint64_t CompressedSize() const { return compressed_size_; }
  std::uint64_t UncompressedSize() const { return uncompressed_size_; }
  // No archive fills the attribute word.
  std::uint16_t Attributes() const { return attributes_; }

  void SetPath(std::string path) { path_ = std::move(path); }
  void SetIsStored(bool stored) { stored_ = stored; }
  void SetCompressedSize(std::uint64_t size) { compressed_size_ = size; }
  void SetUncompressedSize(std::uint64_t size) { uncompressed_size_ = size; }
  void SetAttributes(std::uint16_t attributes) { attributes_ = attributes; }

 private:
  std::string path_;
  bool stored_ = false;
  std::uint64_t compressed_size_ = 0;
  std::uint64_t uncompressed_size_ = 0;
  std::uint16_t attributes_ = 0;
};

// Sequential reader of one entry, owned by the caller.
class ArchiveReader {
 public:
  ArchiveReader() = default;
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;
  virtual ~ArchiveReader() = default;

  // True when no entry is held or nothing is left to read.
  virtual bool AtEnd() const = 0;
  // Bytes delivered: 0 at the end, negative on failure.
  virtual std::ptrdiff_t Read(void* buffer, std::size_t length) = 0;
  // The size of the entry's content.
  virtual std::size_t TotalSize() const = 0;
  // Bytes delivered so far.
  virtual std::size_t Position() const = 0;
};

class Archive {
 public:
  using ArchiveFactory = std::function<std::unique_ptr<Archive>(const std::string& path)>;
  using ArchiveSniffer = std::function<bool(const std::string& path)>;

  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;
  virtual ~Archive() = default;

  // The path the archive was opened with.
  std::string Path() const { return path_; }

  // Calls `visitor` once per entry (archives that can't enumerate call it never).
  virtual void EachItem(std::function<void(const ArchiveItemInfo&)> visitor) const = 0;
  virtual bool ContainsItem(const std::string& path) const = 0;
  virtual bool DeleteItem(const std::string& path) = 0;
  virtual bool CreateFolder(const std::string& path) = 0;
  // Never empty: the stream is simply not open when the entry is missing. The flag is
  // not read by any archive.
  virtual std::unique_ptr<ByteStream> ByteStreamAtPath(const std::string& path, bool flag = false) const = 0;
  // Empty when the entry can't be read.
  virtual std::unique_ptr<ArchiveReader> ReaderAtPath(const std::string& path) const = 0;
  // No archive of this engine writes entries: always empty.
  virtual std::unique_ptr<ByteStream> WriterAtPath(const std::string& path, bool, bool) = 0;
  // Whether content of this media type and size is worth compressing: not images
  // (bitmaps aside), video or audio, and only from 1024 bytes on.
  virtual bool ShouldCompress(const std::string& path, const std::string& media_type, std::size_t size) const;
  virtual ArchiveItemInfo InfoAtPath(const std::string& path) const;
  // Whether ByteStreamAtPath decodes %-escapes in the path it is given, so a path whose
  // '%' signs are meant literally must escape them ("%25") first.
  virtual bool DecodesPathEscapes() const { return false; }

  // The registry. Register() puts a kind at the front; Open() asks the sniffers from
  // the front (the kind registered last first) and returns what the factory of the
  // first one that accepts the path makes: its exceptions pass to the caller and no
  // further kind is tried. Empty when no sniffer accepts the path.
  //
  // The registry is filled once, by InitializeSdk, before any Open; Open takes no
  // lock.
  static void Register(ArchiveFactory factory, ArchiveSniffer sniffer);
  static std::unique_ptr<Archive> Open(const std::string& path);
  // A local package only: a folder, or a file that starts with a ZIP local-file header,
  // as Open picks them; empty for anything else. Never a ZIP over HTTP, so a local file
  // that holds a request ("{"url": ...}") is no package rather than a request to send.
  static std::unique_ptr<Archive> OpenLocal(const std::string& path);
  static bool HasRegisteredKinds();
  // Registers the built-in kinds: ZIP over HTTP, then ZIP file, then folder, so Open
  // tries folder, ZIP file, ZIP over HTTP. Only InitializeSdk calls it.
  static void Initialize();

 protected:
  explicit Archive(std::string path = {}) : path_(std::move(path)) {}
  void SetPath(std::string path) { path_ = std::move(path); }

 private:
  std::string path_;
};

}  // namespace vro
