// One item element of a package's manifest: its id, href, media type, media overlay,
// fallback and property flags. Through its package (a weak link) and the package's
// container it finds its absolute path in the archive, its encryption record and its
// stored bytes. Each item is a property holder whose parent is its package's holder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/model/pointer_type.h"
#include "engine/io/byte_stream.h"
#include "engine/property/property_holder.h"

namespace vro {

class EncryptionInfo;
class Package;
namespace xml {
class Node;
}

// The flags of a "properties" attribute.
class ItemProperties {
 public:
  enum Flag : std::uint32_t {
    None = 0,
    CoverImage = 1,
    MathML = 2,
    Nav = 4,
    RemoteResources = 8,
    Scripted = 16,
    SVG = 32,
    Switch = 64,
  };

  ItemProperties() = default;
  // Adds the flags a properties attribute names (case-insensitive); an empty text
  // clears them. A name without a flag prints "Property not found: <name> (from
  // <attribute>)" on standard output and is otherwise ignored.
  ItemProperties& operator=(const std::string& attribute);

  std::uint32_t Value() const { return value_; }
  bool Has(Flag flag) const { return (value_ & flag) != 0; }

 private:
  std::uint32_t value_ = None;
};

// `text` with its percent escapes decoded (invalid UTF-8 promoted byte by byte), or
// unchanged when it holds no '%'.
std::string DecodingURLEscape(std::string text);

class ManifestItem : public PointerType<ManifestItem>,
                     public OwnedBy<Package>,
                     public PropertyHolder,
                     public XMLIdentifiable {
 public:
  explicit ManifestItem(const std::shared_ptr<Package>& package);

  // Reads the element's attributes; false when "id", "href" or "media-type" is missing
  // or empty (the fields read before stay set).
  bool ParseXML(const std::shared_ptr<xml::Node>& element);

  // The href as written, escapes and fragment included.
  const std::string& Href() const { return href_; }
  const std::string& MediaType() const { return media_type_; }
  const std::string& MediaOverlayID() const { return media_overlay_; }
  const std::string& FallbackID() const { return fallback_; }
  const ItemProperties& Properties() const { return properties_; }

  // The href without its fragment and query, escapes decoded.
  std::string BaseHref() const;
  // The package's base path followed by BaseHref(), "." and ".." resolved as in a URL
  // (held at the archive root): the item's path in the archive. Empty when the package
  // is gone.
  const std::string& AbsolutePath() const;
  // The encryption record of AbsolutePath() (a leading '/' dropped); empty when there is
  // none or the package or container is gone.
  std::shared_ptr<EncryptionInfo> GetEncryptionInfo() const;
  // A stream over the item's stored bytes, no content filter applied; empty when the
  // package or container is gone.
  std::unique_ptr<ByteStream> Reader() const;

  // Host data that the engine interface attaches; nothing in the engine reads it.
  const std::string& AuxiliaryString() const { return auxiliary_; }
  void SetAuxiliaryString(std::string text) { auxiliary_ = std::move(text); }

 private:
  std::string href_;
  std::string media_type_;
  std::string media_overlay_;
  std::string fallback_;
  ItemProperties properties_;
  std::string absolute_path_;
  std::string auxiliary_;
};

}  // namespace vro
