/*
 * Puts the package engine's container, package, manifest items, archive readers and byte streams
 * behind the interfaces the reading core uses, each wrapper owning or sharing the engine object it
 * forwards to. ContainerVireo::open chooses an HTTP or local archive from the path and opens a
 * Container. defaultPackage wraps its Package. PackageVireo hands out ManifestItemVireo wrappers
 * and later takes them back through coreItem to build filter-chain or raw streams from the item's
 * seekable stream. Paths coming from callers are cut at their first NUL before they reach the
 * engine.
 */
#include "engine/api/adapters.h"

#include <cerrno>
#include <system_error>

#include "base/text.h"
#include "engine/archive/archive.h"
#include "engine/filter/filter_chain_byte_stream_range.h"
#include "engine/io/byte_stream.h"
#include "engine/package/container.h"
#include "engine/package/encryption_info.h"
#include "engine/package/manifest_item.h"
#include "engine/package/package.h"

namespace vro {
namespace {

// A C caller's string ends at its first NUL; the engine must not see what follows.
std::string cutAtNul(const std::string& text) { return text.substr(0, text.find('\0')); }

bool isHttpUrl(const std::string& path) {
  const std::string scheme = base::ascii_lower(path.substr(0, path.find(':') + 1));
  return (scheme == "http:" || scheme == "https:") && path.compare(scheme.size(), 2, "//") == 0;
}

class ArchiveReaderVireo : public IArchiveReader {
 public:
  explicit ArchiveReaderVireo(std::unique_ptr<ArchiveReader> reader) : reader_(std::move(reader)) {}
  // Without a reader, the size is 0 and every read returns 0.
  std::size_t TotalSize() override { return reader_ ? reader_->TotalSize() : 0; }
  std::size_t Read(void* buffer, std::size_t length) override {
    if (!reader_) return 0;
    // Both a negative result and 0 become 0, so the caller sees an engine read error as the end of
    // the data.
    const std::ptrdiff_t n = reader_->Read(buffer, length);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }

 private:
  std::unique_ptr<ArchiveReader> reader_;
};

class ArchiveVireo : public IArchive {
 public:
  explicit ArchiveVireo(std::shared_ptr<Archive> archive) : archive_(std::move(archive)) {}
  std::unique_ptr<IArchiveReader> ReaderAtPath(const std::string& path) override {
    if (!archive_) return nullptr;
    auto reader = archive_->ReaderAtPath(path);
    if (!reader) return nullptr;
    return std::make_unique<ArchiveReaderVireo>(std::move(reader));
  }

 private:
  std::shared_ptr<Archive> archive_;
};

class ByteStreamVireo : public io::IByteStream {
 public:
  explicit ByteStreamVireo(std::unique_ptr<ByteStream> stream) : stream_(std::move(stream)) {}
  std::size_t BytesAvailable() override { return stream_->BytesAvailable(); }
  // A read that fails (Error() set, as a ZIP entry shorter than its recorded size leaves
  // it) throws rather than passing for the end of the data: the caller has no Error().
  std::size_t ReadBytes(void* buffer, std::size_t length) override {
    const std::size_t n = stream_->ReadBytes(buffer, length);
    if (n == 0 && length != 0 && stream_->Error() != 0) {
      throw std::system_error(EIO, std::generic_category(), "resource read failed");
    }
    return n;
  }
  bool IsOpen() const override { return stream_->IsOpen(); }
  // Only RangeByteStreamVireo offers reads at an offset; this wrapper reports none, even around a
  // filter-chain stream.
  bool SupportsRanges() const override { return false; }

 private:
  std::unique_ptr<ByteStream> stream_;
};

class RangeByteStreamVireo : public io::IRangeByteStream {
 public:
  explicit RangeByteStreamVireo(std::unique_ptr<FilterChainByteStreamRange> stream) : stream_(std::move(stream)) {}
  std::size_t BytesAvailable() override { return stream_->BytesAvailable(); }
  std::size_t ReadBytes(void* buffer, std::size_t length) override { return stream_->ReadBytes(buffer, length); }
  bool IsOpen() const override { return stream_->IsOpen(); }
  bool SupportsRanges() const override { return true; }
  // Each call builds a ByteRange from the offset and length and reads through the ranged filter
  // stream. Unlike ByteStreamVireo, a failed read returns its count rather than throwing.
  std::size_t ReadBytesAt(void* buffer, std::size_t length, std::size_t offset) override {
    ByteRange range{offset, length, false};
    return stream_->ReadBytes(buffer, length, range);
  }

 private:
  std::unique_ptr<FilterChainByteStreamRange> stream_;
};

class ManifestItemVireo : public IManifestItem {
 public:
  explicit ManifestItemVireo(std::shared_ptr<ManifestItem> item) : item_(std::move(item)) {}
  std::string AbsolutePath() const override { return item_->AbsolutePath(); }
  std::string MediaType() const override { return item_->MediaType(); }
  void SetAuxiliaryString(const std::string& text) override { item_->SetAuxiliaryString(text); }
  // Each call opens a new, unfiltered reader for the item; null when the item has none.
  std::unique_ptr<io::IByteStream> RawStream() const override {
    auto stream = item_->Reader();
    if (!stream) return nullptr;
    return std::make_unique<ByteStreamVireo>(std::move(stream));
  }
  const std::shared_ptr<ManifestItem>& item() const { return item_; }

 private:
  std::shared_ptr<ManifestItem> item_;
};

// The cast is unchecked, so every IManifestItem passed back to PackageVireo must be a non-null
// ManifestItemVireo, as ManifestItemAtRelativePath creates.
const std::shared_ptr<ManifestItem>& coreItem(const std::shared_ptr<IManifestItem>& item) {
  return static_cast<const ManifestItemVireo&>(*item).item();
}

// The item's raw stream when it can be positioned, which the filter chains need.
std::unique_ptr<SeekableByteStream> seekableRawStream(const ManifestItem& item) {
  std::unique_ptr<ByteStream> raw = item.Reader();
  // A stream that is not seekable is destroyed here, and the null result makes callers report no
  // stream.
  if (!dynamic_cast<SeekableByteStream*>(raw.get())) return nullptr;
  return std::unique_ptr<SeekableByteStream>(static_cast<SeekableByteStream*>(raw.release()));
}

}  // namespace

std::unique_ptr<ContainerVireo> ContainerVireo::open(const std::string& path) {
  const std::string cut = cutAtNul(path);
  // Only a caller that names an http(s) URL reads a package over HTTP. Any other path is
  // a local file or folder: a book file never makes the engine send a request, whatever
  // its first bytes say.
  auto archive = isHttpUrl(cut) ? Archive::Open(cut) : Archive::OpenLocal(cut);
  // The container gets the same NUL-cut path that chose the archive. A failed open yields nullptr
  // instead of a wrapper.
  auto container = Container::OpenContainer(std::move(archive), cut);
  if (!container) return nullptr;
  return std::make_unique<ContainerVireo>(std::move(container));
}

ContainerVireo::ContainerVireo(std::shared_ptr<Container> container) : container_(std::move(container)) {}
ContainerVireo::~ContainerVireo() = default;

std::unique_ptr<IPackage> ContainerVireo::defaultPackage() const {
  return PackageVireo::wrap(container_->DefaultPackage());
}

IArchive* ContainerVireo::archive() const {
  // The wrapper is built on the first call and cached, so repeated calls return the same pointer,
  // owned by this ContainerVireo and valid for its lifetime.
  if (!archive_) archive_ = std::make_unique<ArchiveVireo>(container_->GetArchive());
  return archive_.get();
}

// The lookup uses the exact path, not cut at NUL. A missing or null record means no encryption
// data. The record's XML is parsed on first request, and the parsed state stays on the shared
// record for later calls.
std::optional<filter::EncryptionMeta> ContainerVireo::encryptionData(const std::string& path) const {
  const auto& records = container_->EncryptionInfoMap();
  const auto found = records.find(path);
  if (found == records.end() || !found->second) return std::nullopt;
  const auto& info = found->second;
  if (!info->IsParsed()) info->ParseXML();
  filter::EncryptionMeta meta;
  meta.algorithm = info->Algorithm();
  meta.path = path;
  meta.compressionMethod = info->CompressionMethod();
  meta.declaredLength = info->OriginalLength();
  return meta;
}

std::unique_ptr<PackageVireo> PackageVireo::wrap(std::shared_ptr<Package> package) {
  return std::unique_ptr<PackageVireo>(new PackageVireo(std::move(package)));
}

std::string PackageVireo::BasePath() const { return package_->BasePath(); }

std::shared_ptr<IManifestItem> PackageVireo::ManifestItemAtRelativePath(const std::string& path) const {
  auto item = package_->ManifestItemAtRelativePath(cutAtNul(path));
  if (!item) return nullptr;
  return std::make_shared<ManifestItemVireo>(std::move(item));
}

// Existence is tested by opening a reader and discarding it at once.
bool PackageVireo::hasResourceAtRelativePath(const std::string& path) const {
  return package_->ReaderForRelativePath(cutAtNul(path)) != nullptr;
}

bool PackageVireo::hasResourceAtDirectPath(const std::string& path) const {
  return package_->ReaderForDirectPath(cutAtNul(path)) != nullptr;
}

std::size_t PackageVireo::GetFilterChainSize(std::shared_ptr<IManifestItem> item) const {
  return package_->GetFilterChainSize(coreItem(item));
}

std::unique_ptr<io::IByteStream> PackageVireo::GetFilterChainByteStream(std::shared_ptr<IManifestItem> item) const {
  const auto& core = coreItem(item);
  auto raw = seekableRawStream(*core);
  if (!raw) return nullptr;
  auto stream = package_->GetFilterChainByteStream(core, std::move(raw));
  if (!stream) return nullptr;
  return std::make_unique<ByteStreamVireo>(std::move(stream));
}

std::unique_ptr<io::IByteStream> PackageVireo::GetFilterChainByteStreamRange(
    std::shared_ptr<IManifestItem> item) const {
  const auto& core = coreItem(item);
  auto raw = seekableRawStream(*core);
  if (!raw) return nullptr;
  auto stream = package_->GetFilterChainByteStreamRange(core, std::move(raw));
  if (!stream) return nullptr;
  // When the chain produced a ranged stream, ownership moves from the released generic pointer
  // into RangeByteStreamVireo, so callers can read at offsets. Any other stream keeps the plain
  // wrapper, which reports no ranges.
  if (auto* ranged = dynamic_cast<FilterChainByteStreamRange*>(stream.get())) {
    stream.release();
    return std::make_unique<RangeByteStreamVireo>(std::unique_ptr<FilterChainByteStreamRange>(ranged));
  }
  return std::make_unique<ByteStreamVireo>(std::move(stream));
}

std::unique_ptr<io::IByteStream> PackageVireo::ReadStreamForItemAtPath(const std::string& path) const {
  auto stream = package_->ReadStreamForItemAtPath(cutAtNul(path));
  if (!stream) return nullptr;
  return std::make_unique<ByteStreamVireo>(std::move(stream));
}

std::unique_ptr<io::ISeekableByteStream> PackageVireo::OpenSeekableReader(std::shared_ptr<IManifestItem> item) const {
  if (!item) return nullptr;
  auto raw = seekableRawStream(*coreItem(item));
  if (!raw) return nullptr;
  // The caller gets the raw item bytes with no filter applied, and owns the stream.
  return std::make_unique<OwningSeekableStream>(std::move(raw));
}

OwningSeekableStream::OwningSeekableStream(std::unique_ptr<SeekableByteStream> stream) : stream_(std::move(stream)) {}
OwningSeekableStream::~OwningSeekableStream() = default;

std::size_t OwningSeekableStream::ReadBytes(void* buffer, std::size_t length) {
  return stream_->ReadBytes(buffer, length);
}

std::size_t OwningSeekableStream::Seek(std::size_t offset, int whence) {
  // 0, 1 and 2 map to beginning, current and end, as in SEEK_SET, SEEK_CUR and SEEK_END. Any other
  // value is taken as the beginning.
  const auto dir = whence == 1 ? std::ios_base::cur : whence == 2 ? std::ios_base::end : std::ios_base::beg;
  return stream_->Seek(offset, dir);
}

std::size_t OwningSeekableStream::Position() const { return stream_->Position(); }

// The size is Seek's return after moving to the end; the stream then goes back. For example, at
// position 100 of a 4096-byte item it seeks to the end (4096), back to 100, and returns 4096.
std::size_t OwningSeekableStream::Size() {
  const std::size_t position = stream_->Position();
  const std::size_t size = stream_->Seek(0, std::ios_base::end);
  stream_->Seek(position, std::ios_base::beg);
  return size;
}

// With no stream held, the stream reports as closed.
bool OwningSeekableStream::IsOpen() const { return stream_ && stream_->IsOpen(); }

}  // namespace vro
