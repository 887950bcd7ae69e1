#include "engine/ocf/container.h"

#include <libxml/xmlreader.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

#include "base/book_limits.h"
#include "engine/archive/archive.h"
#include "engine/errors/epub_spec_error.h"
#include "engine/filter/filter_manager.h"
#include "engine/ocf/encryption_info.h"
#include "engine/opf/package.h"
#include "engine/xml/archive_xml_reader.h"
#include "engine/xml/namespaces.h"
#include "engine/xml/node.h"
#include "engine/xml/parser_init.h"
#include "engine/xml/xpath_wrangler.h"

namespace vro {
namespace {

const char kContainerPath[] = "META-INF/container.xml";
const char kEncryptionPath[] = "META-INF/encryption.xml";
// The records any package may list, however few its entries.
constexpr std::size_t kRecordFloor = 10000;

std::vector<std::shared_ptr<xml::Node>> Rootfiles(const std::shared_ptr<xml::Document>& document) {
  return XPathWrangler(document, xml::ContainerNamespaces())
      .Nodes("/ocf:container/ocf:rootfiles/ocf:rootfile", nullptr);
}

// The rootfile path as encryption.xml would list it: without leading '.' and '/'.
std::string WithoutLeadingDotsAndSlashes(const std::string& path) {
  const size_t start = path.find_first_not_of("./");
  return start == std::string::npos ? std::string() : path.substr(start);
}

// The EncryptedData elements of encryption.xml that LoadEncryption reads (children of an
// OCF encryption root, in the XML Encryption namespace), counted by a pass that builds no
// tree and stops once the count passes `limit`.
std::size_t CountEncryptedData(const Archive& archive, std::size_t limit) {
  ArchiveXmlReader source(archive.ReaderAtPath(kEncryptionPath));
  // A document above the ceiling is not read at all; ParseArchiveEntry refuses it.
  if (!base::check_document_size(kEncryptionPath, source.size()).ok()) return 0;
  xml::InitializeParser();
  const std::unique_ptr<xmlTextReader, void (*)(xmlTextReaderPtr)> reader(
      xmlReaderForIO(xml::InputBuffer::read_cb, xml::InputBuffer::close_cb, static_cast<xml::InputBuffer*>(&source),
                     kEncryptionPath, nullptr, xml::kPackageParseOptions),
      xmlFreeTextReader);
  if (!reader) return 0;
  const auto is = [](const xmlChar* text, const char* expected) {
    return text != nullptr && std::strcmp(reinterpret_cast<const char*>(text), expected) == 0;
  };
  std::size_t count = 0;
  while (count <= limit && xmlTextReaderRead(reader.get()) == 1) {
    if (xmlTextReaderNodeType(reader.get()) != XML_READER_TYPE_ELEMENT) continue;
    const xmlChar* name = xmlTextReaderConstLocalName(reader.get());
    const xmlChar* ns = xmlTextReaderConstNamespaceUri(reader.get());
    const int depth = xmlTextReaderDepth(reader.get());
    if (depth == 0 && !(is(name, "encryption") && is(ns, xml::kOCFNamespace))) break;
    if (depth == 1 && is(name, "EncryptedData") && is(ns, xml::kXMLEncNamespace)) ++count;
  }
  return count;
}

}  // namespace

Container::Container() = default;
Container::~Container() = default;

std::shared_ptr<Container> Container::OpenContainer(const std::string& path) {
  auto container = std::make_shared<Container>();
  if (!container->Open(path)) return nullptr;
  return container;
}

std::shared_ptr<Container> Container::OpenContainer(std::shared_ptr<Archive> archive, const std::string& path) {
  auto container = std::make_shared<Container>();
  if (!container->Open(std::move(archive), path)) return nullptr;
  return container;
}

bool Container::Open(const std::string& path) { return Open(Archive::Open(path), path); }

bool Container::Open(std::shared_ptr<Archive> archive, const std::string& path) {
  if (!archive) throw std::invalid_argument("Path does not point to a recognised archive file: '" + path + "'");
  archive_ = std::move(archive);
  path_ = path;

  container_document_ = ParseArchiveEntry(*archive_, kContainerPath);
  if (!container_document_) return false;
  const auto rootfiles = Rootfiles(container_document_);
  if (rootfiles.empty()) return false;

  LoadEncryption();

  for (const auto& rootfile : rootfiles) {
    const std::string media_type = rootfile->AttributeValue("media-type", "");
    const std::string full_path = rootfile->AttributeValue("full-path", "");
    if (full_path.empty()) continue;
    if (encryption_.count(WithoutLeadingDotsAndSlashes(full_path)) != 0) {
      RaiseSpecError(EPUBError::OCF_ForbiddenEncryption,
                     "Container::Open: package document is encrypted, cannot parse: " + full_path);
      continue;
    }
    auto package = std::make_shared<Package>(Self(), media_type);
    if (package->Open(full_path)) packages_.push_back(std::move(package));
  }

  SetFilterChain();
  return true;
}

std::vector<std::string> Container::PackageLocations() const {
  if (!container_document_) return {};
  return XPathWrangler(container_document_, xml::ContainerNamespaces())
      .Strings("/ocf:container/ocf:rootfiles/ocf:rootfile/@full-path", nullptr);
}

std::shared_ptr<Package> Container::DefaultPackage() const { return packages_.empty() ? nullptr : packages_.front(); }

std::string Container::Version() const {
  if (!container_document_) return {};
  const auto versions =
      XPathWrangler(container_document_, xml::ContainerNamespaces()).Strings("/ocf:container/@version", nullptr);
  return versions.empty() ? "1.0" : versions.front();
}

bool Container::FileExistsAtPath(const std::string& path) const { return archive_ && archive_->ContainsItem(path); }

std::unique_ptr<ByteStream> Container::ReadStreamAtPath(const std::string& path) const {
  return archive_ ? archive_->ByteStreamAtPath(path, false) : nullptr;
}

void Container::LoadEncryption() {
  if (!archive_->ReaderAtPath(kEncryptionPath)) return;
  // Each record costs its element's tree and a record object, and a file of a few
  // megabytes can list millions: a record per entry of the package at most (a small
  // package may list kRecordFloor), counted before any tree is built.
  std::size_t limit = kRecordFloor;
  std::size_t entries = 0;
  archive_->EachItem([&entries](const ArchiveItemInfo&) { ++entries; });
  limit = std::max(limit, entries);
  if (CountEncryptedData(*archive_, limit) > limit) {
    throw std::runtime_error("encryption.xml lists more than " + std::to_string(limit) +
                             " records, one for each entry of the package");
  }
  encryption_document_ = ParseArchiveEntry(*archive_, kEncryptionPath);
  if (!encryption_document_) return;
  const XPathWrangler wrangler(encryption_document_, xml::EncryptionNamespaces());
  // Every record's URI comes from one query, matched to its EncryptedData element through
  // the tree: a package that compresses each chapter has thousands of records, and a query
  // per record made the encryption records most of the open time. The first URI of an
  // element in document order is its path, as a query from that element would give.
  std::unordered_map<const xmlNode*, std::string> uris;
  for (const auto& uri :
       wrangler.Nodes("/ocf:encryption/enc:EncryptedData/enc:CipherData/enc:CipherReference/@URI", nullptr)) {
    uris.emplace(uri->xml()->parent->parent->parent, uri->StringValue());
  }
  for (const auto& node : wrangler.Nodes("/ocf:encryption/enc:EncryptedData", nullptr)) {
    auto record = std::make_shared<EncryptionInfo>(Self(), encryption_document_, node);
    if (const auto uri = uris.find(node->xml()); uri != uris.end()) record->SetPath(std::move(uri->second));
    encryption_.emplace(record->Path(), record);
  }
}

std::shared_ptr<EncryptionInfo> Container::EncryptionInfoForPath(const std::string& path) const {
  const auto package = DefaultPackage();
  if (!package) return nullptr;
  const std::string base = WithoutLeadingDotsAndSlashes(package->BasePath());
  const std::string stripped = WithoutLeadingDotsAndSlashes(path);
  std::string key;
  if (base.empty() || stripped.rfind(base, 0) == 0) {
    key = stripped;
  } else {
    key = base;
    if (key.back() != '/') key += '/';
    key += path;
  }
  return EncryptionInfoForArchivePath(key);
}

std::shared_ptr<EncryptionInfo> Container::EncryptionInfoForArchivePath(const std::string& path) const {
  const auto found = encryption_.find(path);
  if (found == encryption_.end()) return nullptr;
  const auto& record = found->second;
  // A failed parse still hands out the record; the next lookup tries again.
  if (!record->IsParsed()) record->ParseXML(record->EncryptedDataNode());
  return record->Path() == path ? record : nullptr;
}

void Container::SetFilterChain() {
  for (const auto& package : packages_) package->SetFilterChain(FilterManager::ChainForPackage(package));
}

}  // namespace vro
