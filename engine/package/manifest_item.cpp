/*
 * Turns one manifest item element into a ManifestItem and reaches the item's bytes and encryption
 * record through its package, the package's container and the container's archive. ParseXML reads
 * the attributes and resets and refills the property flags. While the package still exists, it
 * also stores the absolute path built from the package's base path and the decoded href, so that
 * base path must be set before items are parsed. GetEncryptionInfo and Reader both start from that
 * stored path, and each returns empty once the package or container is gone. ItemProperties turns
 * a properties attribute into bits by lowercasing it, scanning its names and looking each one up
 * in a fixed table.
 */
#include "engine/package/manifest_item.h"

#include <cstdio>

#include "base/percent.h"
#include "engine/archive/archive.h"
#include "engine/package/container.h"
#include "engine/package/attribute_scanners.h"
#include "engine/package/package.h"
#include "engine/path/dot_segments.h"
#include "engine/xml/node.h"

namespace vro {
namespace {

struct NamedFlag {
  const char* name;
  ItemProperties::Flag flag;
};

// The names must be lowercase, since they are compared with the lowercased attribute; each row
// holds a distinct bit, so ORing flags never loses one.
constexpr NamedFlag kItemPropertyNames[] = {
    {"cover-image", ItemProperties::CoverImage},
    {"mathml", ItemProperties::MathML},
    {"nav", ItemProperties::Nav},
    {"remote-resources", ItemProperties::RemoteResources},
    {"scripted", ItemProperties::Scripted},
    {"svg", ItemProperties::SVG},
    {"switch", ItemProperties::Switch},
};

// An absolute path is already decoded, so for an archive that decodes escapes its '%'
// signs are escaped again to reach the entry whose name holds them.
std::string PathForArchive(const Archive& archive, const std::string& path) {
  // Without a '%', or for an archive that takes names literally, the decoded path already is the
  // entry name.
  if (path.find('%') == std::string::npos || !archive.DecodesPathEscapes()) return path;
  std::string escaped;
  // Each '%' grows by two bytes, so the reserve covers four of them before reallocating; "a%b"
  // becomes "a%25b".
  escaped.reserve(path.size() + 8);
  for (char c : path) {
    if (c == '%') {
      escaped += "%25";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace

ItemProperties& ItemProperties::operator=(const std::string& attribute) {
  // A non-empty attribute ORs into the flags already held, which is why ParseXML resets them
  // first.
  if (attribute.empty()) {
    value_ = None;
    return *this;
  }
  std::string lower = attribute;
  // Only ASCII letters are folded, so a name with other bytes matches no row.
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // The scanned names view `lower`, which lives until the function returns.
  for (const std::string_view name : ScanPropertyNames(lower)) {
    bool found = false;
    for (const auto& row : kItemPropertyNames) {
      if (name == row.name) {
        value_ |= row.flag;
        found = true;
        break;
      }
    }
    if (!found) {
      std::printf("Property not found: %.*s (from %s)\n", static_cast<int>(name.size()), name.data(),
                  attribute.c_str());
    }
  }
  return *this;
}

std::string DecodingURLEscape(std::string text) {
  if (text.find('%') == std::string::npos) return text;
  return base::percent_decode_promoting(text);
}

ManifestItem::ManifestItem(const std::shared_ptr<Package>& package)
    : OwnedBy<Package>(package), PropertyHolder(std::static_pointer_cast<PropertyHolder>(package)) {}

bool ManifestItem::ParseXML(const std::shared_ptr<xml::Node>& element) {
  SetXMLID(element->AttributeValue("id", ""));
  if (XMLID().empty()) return false;
  href_ = element->AttributeValue("href", "");
  if (href_.empty()) return false;
  media_type_ = element->AttributeValue("media-type", "");
  if (media_type_.empty()) return false;
  media_overlay_ = element->AttributeValue("media-overlay", "");
  fallback_ = element->AttributeValue("fallback", "");
  // Without this reset, parsing an item again would keep the flags of its earlier properties
  // attribute.
  properties_ = ItemProperties();
  properties_ = element->AttributeValue("properties", "");
  // Lookups by path compare every item's absolute path; the package's base path is set
  // before its items are read and never changes.
  if (const auto package = Owner()) {
    // With base path "OEBPS/" and href "Text/../c1.xhtml#p", BaseHref gives "Text/../c1.xhtml" and
    // the stored path is "OEBPS/c1.xhtml".
    absolute_path_ = ResolveDotSegments(package->BasePath() + BaseHref());
  }
  return true;
}

// With no '#' or '?', find_first_of gives npos and the whole href is kept; "c%20one.xhtml?v=1"
// becomes "c one.xhtml".
std::string ManifestItem::BaseHref() const { return DecodingURLEscape(href_.substr(0, href_.find_first_of("#?"))); }

const std::string& ManifestItem::AbsolutePath() const {
  // A static empty string lets a reference be returned after the package is gone.
  static const std::string kNone;
  return Owner() ? absolute_path_ : kNone;
}

std::shared_ptr<EncryptionInfo> ManifestItem::GetEncryptionInfo() const {
  const auto package = Owner();
  const auto container = package ? package->Owner() : nullptr;
  if (!container) return nullptr;
  std::string path = AbsolutePath();
  if (path.empty()) return nullptr;
  // The container's lookup takes archive paths without a leading slash, so a root base path's
  // "/c1.xhtml" is looked up as "c1.xhtml".
  if (path.front() == '/') path.erase(0, 1);
  return container->EncryptionInfoForArchivePath(path);
}

std::unique_ptr<ByteStream> ManifestItem::Reader() const {
  const auto package = Owner();
  const auto container = package ? package->Owner() : nullptr;
  if (!container) return nullptr;
  const std::string path = AbsolutePath();
  if (path.empty()) return nullptr;
  const auto archive = container->GetArchive();
  // The stored path is decoded, so it is re-escaped for archives that decode names.
  return archive->ByteStreamAtPath(PathForArchive(*archive, path), false);
}

}  // namespace vro
