#include "engine/package/package.h"

#include <stdexcept>

#include "base/book_limits.h"
#include "base/percent.h"
#include "engine/archive/archive.h"
#include "engine/errors/epub_spec_error.h"
#include "engine/filter/filter_chain.h"
#include "engine/package/container.h"
#include "engine/package/attribute_scanners.h"
#include "engine/package/manifest_item.h"
#include "engine/path/dot_segments.h"
#include "engine/property/vocabularies.h"
#include "engine/xml/archive_xml_reader.h"
#include "engine/xml/namespaces.h"
#include "engine/xml/node.h"
#include "engine/xml/parse_budget.h"

namespace vro {
namespace {

// The namespace of the epub: attributes of content documents, where a package's prefix
// attribute may also be found.
const char kEpubNamespace[] = "http://www.idpf.org/2007/ops";

bool IsOpfElement(const xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && node->ns != nullptr &&
         xmlStrEqual(node->ns->href, BAD_CAST xml::kOPFNamespace) && xmlStrEqual(node->name, BAD_CAST name);
}

// The nodes "/opf:package/opf:manifest/opf:item" selects, in document order, found by
// walking the two levels instead of evaluating the query over the whole document.
std::vector<xmlNode*> ManifestItemElements(xmlNode* root) {
  std::vector<xmlNode*> items;
  if (root == nullptr || !IsOpfElement(root, "package")) return items;
  for (xmlNode* manifest = root->children; manifest != nullptr; manifest = manifest->next) {
    if (!IsOpfElement(manifest, "manifest")) continue;
    for (xmlNode* item = manifest->children; item != nullptr; item = item->next) {
      if (IsOpfElement(item, "item")) items.push_back(item);
    }
  }
  return items;
}

// What the engine keeps of a package, the reading core counts as base::kEngineShare.
static_assert(xml::ParseBudget::kMaxTree + (16u << 20) <= base::kEngineShare);

// What one manifest item holds for the book's life: the item itself and its entries in
// the two tables that find it, with the heap its strings take (the id and the absolute
// path in an item and a table key each).
std::size_t HeldBytes(const ManifestItem& item) {
  constexpr std::size_t kItemBytes = 768;
  const auto heap = [](const std::string& text) { return text.size() < 16 ? 0 : text.size() + 32; };
  return kItemBytes + 2 * heap(item.XMLID()) + heap(item.Href()) + 2 * heap(item.AbsolutePath()) +
         heap(item.MediaType()) + heap(item.MediaOverlayID()) + heap(item.FallbackID());
}

std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

PackageBase::PackageBase(const std::shared_ptr<Container>& container, const std::string& type)
    : archive_(container->GetArchive()), budget_(container->Budget()), type_(type) {
  if (!archive_) throw std::invalid_argument("Owner doesn't have an archive!");
}

PackageBase::~PackageBase() = default;

bool PackageBase::Open(const std::string& path) {
  opf_document_ = ParseArchiveEntry(*archive_, path, *budget_);
  if (!opf_document_) {
    RaiseSpecError(EPUBError::OCF_PackageNotFound, "Open: No OPF file at " + path);
    return false;
  }
  const size_t slash = path.rfind('/');
  base_path_ = slash == std::string::npos ? "/" : path.substr(0, slash + 1);
  return true;
}

std::shared_ptr<ManifestItem> PackageBase::ManifestItemAtRelativePath(const std::string& path) const {
  const auto find = [this](const std::string& relative) -> std::shared_ptr<ManifestItem> {
    const auto found =
        by_path_.find(ResolveDotSegments(base_path_ + (relative.starts_with('/') ? relative.substr(1) : relative)));
    return found == by_path_.end() ? nullptr : found->second;
  };
  if (auto item = find(path)) return item;
  // Absolute paths are decoded once already; only the argument is decoded here.
  if (path.find('%') == std::string::npos) return nullptr;
  return find(base::percent_decode_promoting(path));
}

std::unique_ptr<ByteStream> PackageBase::ReadStreamForItemAtPath(const std::string& path) const {
  return archive_->ByteStreamAtPath(path, false);
}

Package::Package(const std::shared_ptr<Container>& container, const std::string& type)
    : PackageBase(container, type), OwnedBy<Container>(container) {}

Package::~Package() = default;

bool Package::Open(const std::string& path) { return PackageBase::Open(path) && Unpack(); }

bool Package::Unpack() {
  const auto self = Self();
  const auto root = opf_document_->Root();
  if (!root || LowerAscii(root->Name()) != "package") {
    RaiseSpecError(EPUBError::OPF_SchemaValidation);
    return false;
  }
  const std::string version = root->AttributeValue("version", "");
  if (version.empty()) {
    RaiseSpecError(EPUBError::OPF_PackageVersion);
  } else {
    static_cast<void>(std::stoi(version));  // throws for a value that is no decimal number
  }
  InstallPrefixesFromAttributeValue(root->AttributeValue("prefix", kEpubNamespace));

  bool overdrawn = false;
  try {
    const auto nodes = ManifestItemElements(root->xml());
    if (nodes.empty()) {
      RaiseSpecError(EPUBError::OPF_ManifestEmpty);
      return true;
    }
    for (xmlNode* node : nodes) {
      auto item = std::make_shared<ManifestItem>(self);
      if (!item->ParseXML(std::make_shared<xml::Node>(node))) continue;
      // The items live as long as the book, as the tree they are read from does, and a
      // few bytes of markup make one: they count in the book's tree account too.
      if (!budget_->SpendTree(HeldBytes(*item))) {
        overdrawn = true;
        break;
      }
      manifest_.emplace(item->XMLID(), std::move(item));
    }
    if (!overdrawn) {
      for (const auto& [id, item] : manifest_) by_path_.try_emplace(item->AbsolutePath(), item);
    }
  } catch (const epub_spec_error&) {
    throw;
  } catch (...) {
    return false;
  }
  if (overdrawn) {
    const char* url = reinterpret_cast<const char*>(opf_document_->xmlDocument()->URL);
    throw std::runtime_error("'" + std::string(url ? url : "") + "' takes the book's documents past " +
                             std::to_string(xml::ParseBudget::kMaxTree) + " bytes");
  }
  return true;
}

void Package::InstallPrefixesFromAttributeValue(const std::string& value) {
  const auto& reserved = ReservedPrefixes();
  for (const auto& declaration : ScanPrefixDeclarations(value)) {
    const std::string prefix(declaration.prefix);
    const std::string iri(declaration.iri);
    if (prefix == "_") RaiseSpecError(EPUBError::OPF_UnderscorePrefix);
    // Declaring a reserved prefix with its own IRI changes nothing and is no violation.
    const auto same_prefix = reserved.find(prefix);
    if (same_prefix != reserved.end() && same_prefix->second != iri)
      RaiseSpecError(EPUBError::OPF_ReservedPrefixRedeclared);
    for (const auto& [reserved_prefix, reserved_iri] : reserved) {
      if (reserved_iri != iri) continue;
      if (reserved_prefix != prefix) RaiseSpecError(EPUBError::OPF_ReservedIriReassigned);
      break;
    }
    RegisterPrefixIRIStem(prefix, iri);
  }
}

std::unique_ptr<ArchiveReader> Package::ReaderForRelativePath(const std::string& path) const {
  return archive_->ReaderAtPath(ResolveDotSegments(base_path_ + path));
}

std::unique_ptr<ArchiveReader> Package::ReaderForDirectPath(const std::string& path) const {
  return archive_->ReaderAtPath(path);
}

const FilterChain& Package::Chain() const {
  if (!filter_chain_) throw std::logic_error("Package has no filter chain");
  return *filter_chain_;
}

std::unique_ptr<ByteStream> Package::GetFilterChainByteStream(std::shared_ptr<const ManifestItem> item,
                                                              std::unique_ptr<SeekableByteStream> input) const {
  return Chain().GetFilterChainByteStream(std::move(item), std::move(input));
}

std::unique_ptr<ByteStream> Package::GetFilterChainByteStreamRange(std::shared_ptr<const ManifestItem> item,
                                                                   std::unique_ptr<SeekableByteStream> input) const {
  return Chain().GetFilterChainByteStreamRange(std::move(item), std::move(input));
}

size_t Package::GetFilterChainSize(std::shared_ptr<const ManifestItem> item) const {
  return Chain().GetFilterChainSize(std::move(item));
}

}  // namespace vro
