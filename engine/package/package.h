// The OPF package: one package document of a container. Reading it checks the root
// element and its version, installs the vocabulary prefixes the package declares and
// makes a ManifestItem for every manifest item; no metadata, spine or bindings are read.
// Afterwards the package finds items by path and hands out their raw and filtered
// streams, and answers its identifiers (package_identity.cpp).
//
// A package is always owned by a shared pointer (its container makes it); it owns its
// document, manifest items and filter chain, and refers to its container weakly. No
// locks: the engine interface serialises the calls on one package.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/archive/archive.h"
#include "engine/model/pointer_type.h"
#include "engine/io/byte_stream.h"
#include "engine/property/property_holder.h"

namespace vro {

class Container;
class FilterChain;
class IRI;
class ManifestItem;
namespace xml {
class Document;
class ParseBudget;
}  // namespace xml

// What the host keeps per media type; the engine only stores the records.
class MediaSupportInfo {
 public:
  virtual ~MediaSupportInfo() = default;
};

// A handler object listed under the key it reports; the engine only stores them.
class PackageHandler {
 public:
  virtual ~PackageHandler() = default;
  virtual std::string Key() const = 0;
};

// What does not depend on the OPF vocabulary: the archive, the parsed document, the
// folder of the document and the manifest.
class PackageBase {
 public:
  // Items by their id, in byte order of the ids; the first item with an id wins.
  using ManifestTable = std::map<std::string, std::shared_ptr<ManifestItem>>;

  // Throws std::invalid_argument "Owner doesn't have an archive!" when the container
  // has none.
  PackageBase(const std::shared_ptr<Container>& container, const std::string& type);
  PackageBase(const PackageBase&) = delete;
  PackageBase& operator=(const PackageBase&) = delete;
  virtual ~PackageBase();

  // Parses the package document at `path` (an archive path) and sets the base path,
  // spending the container's parse budget. False when the entry parses to no document
  // and the handler lets error 108 pass (by default it throws); a missing entry throws
  // std::invalid_argument, a document past the parser's bounds std::runtime_error.
  virtual bool Open(const std::string& path);
  // Reads the parsed document into the model.
  virtual bool Unpack() = 0;

  // The document's folder with its trailing '/' ("OEBPS/"), or "/" at the archive root.
  const std::string& BasePath() const { return base_path_; }
  const ManifestTable& Manifest() const { return manifest_; }
  const std::map<std::string, std::vector<std::shared_ptr<PackageHandler>>>& Handlers() const { return handlers_; }

  // The item that a path relative to the base path names (a leading '/' ignored, "."
  // and ".." resolved): first by the bytes as given, then with the path's escapes
  // decoded. Case-sensitive; empty when none matches. Found by an index of the items'
  // absolute paths, where the first item (in id order) of a path stands.
  std::shared_ptr<ManifestItem> ManifestItemAtRelativePath(const std::string& path) const;
  // The raw stream of the entry at an archive path, as the archive gives it (never
  // empty; not open when there is no entry). No content filter applies.
  std::unique_ptr<ByteStream> ReadStreamForItemAtPath(const std::string& path) const;

 protected:
  std::shared_ptr<Archive> archive_;
  std::shared_ptr<xml::ParseBudget> budget_;
  std::shared_ptr<xml::Document> opf_document_;
  std::string base_path_;
  std::string type_;
  ManifestTable manifest_;
  // The manifest by the items' absolute paths; Unpack builds it with the manifest.
  std::unordered_map<std::string, std::shared_ptr<ManifestItem>> by_path_;
  std::map<std::string, std::vector<std::shared_ptr<PackageHandler>>> handlers_;
};

class Package : public PackageBase, public PointerType<Package>, public PropertyHolder, public OwnedBy<Container> {
 public:
  using LoadEventHandler = std::function<void(const IRI&)>;
  using MediaSupportTable = std::map<std::string, std::shared_ptr<MediaSupportInfo>>;

  Package(const std::shared_ptr<Container>& container, const std::string& type);
  ~Package() override;

  // The base Open, then Unpack. Exceptions of either pass on.
  bool Open(const std::string& path) override;
  // Root element, version, prefix declarations and manifest. EPUB violations are raised
  // through the handler (203, 205, 217, 242-244); a version that is no decimal
  // number throws std::invalid_argument or std::out_of_range; any other exception while
  // the manifest is read gives false.
  bool Unpack() override;
  // Registers the declarations of a "prefix" attribute value with this holder.
  void InstallPrefixesFromAttributeValue(const std::string& value);

  // The rootfile's media type.
  const std::string& Type() const { return type_; }

  // The entry at the base path followed by `path` ("." and ".." resolved, held at the
  // archive root); empty when there is no entry.
  std::unique_ptr<ArchiveReader> ReaderForRelativePath(const std::string& path) const;
  std::unique_ptr<ArchiveReader> ReaderForDirectPath(const std::string& path) const;

  // The chain the container installs; the stream accessors need one.
  void SetFilterChain(const std::shared_ptr<FilterChain>& chain) { filter_chain_ = chain; }
  // The item's bytes through the chain's filters that apply to it; `input` is the item's
  // raw stream (ManifestItem::Reader) and passes to the result.
  std::unique_ptr<ByteStream> GetFilterChainByteStream(std::shared_ptr<const ManifestItem> item,
                                                       std::unique_ptr<SeekableByteStream> input) const;
  // Byte ranges of the item; empty when two or more filters apply.
  std::unique_ptr<ByteStream> GetFilterChainByteStreamRange(std::shared_ptr<const ManifestItem> item,
                                                            std::unique_ptr<SeekableByteStream> input) const;
  // How many of the chain's filters apply to the item.
  size_t GetFilterChainSize(std::shared_ptr<const ManifestItem> item) const;

  // Identifiers and load events (package_identity.cpp).

  // The text of the element the unique-identifier attribute names, as written; empty
  // when there is none.
  std::string PackageID() const;
  // The value of this holder's first "dcterms:modified" property, or empty.
  std::string ModificationDate() const;
  // PackageID, then "@" and the modification date when there is one.
  std::string UniqueID() const;
  // PackageID, then "_" and the date part (10 bytes) of the modification date when there
  // is one, the identifier cut so the whole stays within 255 bytes, never inside a UTF-8
  // character.
  std::string URLSafeUniqueID() const;
  // The root element's version attribute as written.
  std::string Version() const;

  void SetLoadEventHandler(const LoadEventHandler& handler);
  // Hands `iri` to the load-event handler: unchanged when its path lies in the package's
  // folder, otherwise as an "ombrel" IRI of the package (the unique identifier as host,
  // the path under the base path). Throws std::runtime_error "No load event handler
  // installed to load '<iri>'" without a handler; the handler's exceptions pass on.
  void FireLoadEvent(const IRI& iri) const;
  // Lists `handler` under its key; nothing in the engine reads the lists.
  void AddHandler(const std::shared_ptr<PackageHandler>& handler);
  // Stores the host's media-support table; nothing in the engine reads it.
  void SetMediaSupport(const MediaSupportTable& table);
  void SetMediaSupport(MediaSupportTable&& table);
  const MediaSupportTable& MediaSupport() const { return media_support_; }

 private:
  // The installed chain; throws std::logic_error before the container installed one.
  const FilterChain& Chain() const;

  LoadEventHandler load_event_handler_;
  MediaSupportTable media_support_;
  std::shared_ptr<FilterChain> filter_chain_;
};

}  // namespace vro
