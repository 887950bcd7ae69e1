// The OCF container: the root of the engine's model of one publication file. Opening it
// reads META-INF/container.xml for the package documents (rootfiles), META-INF/
// encryption.xml into the encryption map, opens the default package (the first rootfile
// whose package opens) and gives it its content-filter chain. Every document parsed for
// the container spends its one parse budget.
//
// A container is always owned by a shared pointer (OpenContainer makes it); it owns its
// archive, packages and encryption records, which refer back to it weakly, so releasing
// the container releases the whole model. No locks: the engine interface serialises
// the calls on one package.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/archive/archive.h"
#include "engine/model/pointer_type.h"
#include "engine/io/byte_stream.h"

namespace vro {

class EncryptionInfo;
class Package;
namespace xml {
class Document;
class ParseBudget;
}  // namespace xml

class Container : public PointerType<Container> {
 public:
  // Keys are the CipherReference URIs exactly as written, in byte order.
  using EncryptionMap = std::map<std::string, std::shared_ptr<EncryptionInfo>>;
  using PackageList = std::vector<std::shared_ptr<Package>>;

  // The opened container, or empty when container.xml does not parse or lists no
  // rootfile. Throws std::invalid_argument "Path does not point to a recognised archive
  // file: '<path>'" for a path no archive kind takes, "ArchiveXmlReader: Nil
  // ArchiveReader supplied" without META-INF/container.xml, and passes on what the
  // packages throw (error 111 for an encrypted package document when the handler stops
  // on it; by default that rootfile is skipped).
  static std::shared_ptr<Container> OpenContainer(const std::string& path);
  // The same over an archive already open; an empty one fails as an unknown path does.
  static std::shared_ptr<Container> OpenContainer(std::shared_ptr<Archive> archive, const std::string& path);

  Container();
  ~Container() override;

  // Called once, on a fresh container; OpenContainer does. True once container.xml
  // lists a rootfile, even when every package was then skipped (DefaultPackage() empty).
  // Rootfiles are tried in document order until one's package opens; a path already
  // tried is not parsed again, and the rootfiles after the default package are not read:
  // only the default package is ever used, and a container may name thousands.
  bool Open(const std::string& path);
  bool Open(std::shared_ptr<Archive> archive, const std::string& path);

  // Every rootfile full-path in document order, empty ones included.
  std::vector<std::string> PackageLocations() const;
  // The package that opened, the default package; empty when none did.
  const PackageList& Packages() const { return packages_; }
  std::shared_ptr<Package> DefaultPackage() const;
  // The container element's version attribute; "1.0" when absent.
  std::string Version() const;
  const std::string& Path() const { return path_; }
  std::shared_ptr<Archive> GetArchive() const { return archive_; }
  // What parsing the book's documents may still cost; its packages spend it too.
  const std::shared_ptr<xml::ParseBudget>& Budget() const { return budget_; }

  // Callers may add records. EncryptionInfoForPath reads a record fully on first use.
  EncryptionMap& EncryptionInfoMap() { return encryption_; }
  // The record of a resource path: relative to the container root or to the default
  // package's folder, with or without a leading "/" or "./". Empty without a default
  // package or a record.
  std::shared_ptr<EncryptionInfo> EncryptionInfoForPath(const std::string& path) const;
  // The record whose URI is exactly `path`, an archive path such as a manifest item's
  // absolute path (which may lie outside the default package's folder).
  std::shared_ptr<EncryptionInfo> EncryptionInfoForArchivePath(const std::string& path) const;

  // The raw entry, as the archive stores it; no content filter applies.
  bool FileExistsAtPath(const std::string& path) const;
  std::unique_ptr<ByteStream> ReadStreamAtPath(const std::string& path) const;

  // Gives every package the chain the process-wide filter manager builds for it.
  void SetFilterChain();
  // The status of an open refused for an encryption.xml that cannot be read.
  static constexpr std::uint32_t kUnreadableEncryption = 109;

  // Reads META-INF/encryption.xml into the encryption map; Open calls it. A document that
  // is there but cannot be read (the entry unreadable, not well formed, with a DTD, a
  // root other than OCF's encryption, past the parser's bounds or the book's budget, or
  // listing more records than the archive has entries and more than 10,000) throws
  // vro_exception kUnreadableEncryption with a text naming the entry and the cause: which
  // items are compressed or encrypted would be unknown, and each would be served as it is
  // stored.
  void LoadEncryption();

 private:
  std::shared_ptr<Archive> archive_;
  std::shared_ptr<xml::ParseBudget> budget_;
  std::shared_ptr<xml::Document> container_document_;
  PackageList packages_;
  EncryptionMap encryption_;
  std::string path_;
};

}  // namespace vro
