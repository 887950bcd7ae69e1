/*
 * Builds the container model. Open parses container.xml, loads every encryption record with only
 * its path read, then tries rootfiles in order until a package opens, skipping duplicates and any
 * rootfile that encryption.xml lists; last, it gives the opened package its filter chain. Records
 * are keyed by their CipherReference URI as written, and lookups strip leading dots and slashes
 * from the caller's path, may prepend the default package's folder, and parse a record fully on
 * its first lookup.
 */
#include "engine/package/container.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

#include "base/book_limits.h"
#include "engine/archive/archive.h"
#include "engine/errors/epub_spec_error.h"
#include "engine/errors/vro_exception.h"
#include "engine/filter/filter_manager.h"
#include "engine/package/encryption_info.h"
#include "engine/package/package.h"
#include "engine/xml/archive_xml_reader.h"
#include "engine/xml/namespaces.h"
#include "engine/xml/node.h"
#include "engine/xml/parse_budget.h"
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

// A failure to read encryption.xml, told as naming the entry: the XML layer's texts do,
// an archive's read errors may not.
std::string NamingTheEntry(const std::string& text) {
  if (text.find(kEncryptionPath) != std::string::npos) return text;
  return "'" + std::string(kEncryptionPath) + "' cannot be read: " + text;
}

// The rootfile path as encryption.xml would list it: without leading '.' and '/'.
std::string WithoutLeadingDotsAndSlashes(const std::string& path) {
  // For example, "./OEBPS/content.opf" gives "OEBPS/content.opf". Every leading '.' and '/' goes,
  // so "../x" gives "x", and a path made only of those characters gives an empty string.
  const size_t start = path.find_first_not_of("./");
  return start == std::string::npos ? std::string() : path.substr(start);
}

}  // namespace

Container::Container() : budget_(std::make_shared<xml::ParseBudget>()) {}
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
  // A null archive throws rather than returning false, so OpenContainer never returns empty for
  // it.
  if (!archive) throw std::invalid_argument("Path does not point to a recognised archive file: '" + path + "'");
  archive_ = std::move(archive);
  path_ = path;

  // A null document here, meaning container.xml did not parse, makes Open false before any state
  // beyond the archive and path is set.
  container_document_ = ParseArchiveEntry(*archive_, kContainerPath, *budget_);
  if (!container_document_) return false;
  const auto rootfiles = Rootfiles(container_document_);
  if (rootfiles.empty()) return false;

  // Encryption must be loaded before the rootfiles are tried, because a rootfile listed in
  // encryption.xml is refused; a throw here ends Open.
  LoadEncryption();

  std::unordered_set<std::string> tried;
  for (const auto& rootfile : rootfiles) {
    const std::string media_type = rootfile->AttributeValue("media-type", "");
    const std::string full_path = rootfile->AttributeValue("full-path", "");
    // insert's second member is false for a path already in the set, so each distinct full-path is
    // tried once.
    if (full_path.empty() || !tried.insert(full_path).second) continue;
    // Compared in stripped form, so a full-path of "./OEBPS/content.opf" matches a record keyed
    // "OEBPS/content.opf".
    if (encryption_.count(WithoutLeadingDotsAndSlashes(full_path)) != 0) {
      // When the spec-error handler returns instead of throwing, this rootfile is skipped and the
      // next one is tried.
      RaiseSpecError(EPUBError::OCF_ForbiddenEncryption,
                     "Container::Open: package document is encrypted, cannot parse: " + full_path);
      continue;
    }
    auto package = std::make_shared<Package>(Self(), media_type);
    if (package->Open(full_path)) {
      packages_.push_back(std::move(package));
      // Only the first package that opens is kept, and later rootfiles are never parsed.
      break;
    }
  }

  // Runs even when no package opened, in which case it does nothing.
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
  // A missing encryption.xml entry means no records, not an error.
  auto reader = archive_->ReaderAtPath(kEncryptionPath);
  if (!reader) return;
  EncryptedDataList list;
  try {
    ArchiveXmlReader source(std::move(reader));
    // The size is checked before parsing; a failure is rethrown so the catch below reports it
    // under kUnreadableEncryption.
    if (auto ceiling = base::check_document_size(kEncryptionPath, source.size()); !ceiling.ok()) {
      throw std::runtime_error(ceiling.error());
    }
    // Each record costs a record object, and a file of a few megabytes can list millions:
    // a record per entry of the package at most (a small package may list kRecordFloor).
    std::size_t entries = 0;
    archive_->EachItem([&entries](const ArchiveItemInfo&) { ++entries; });
    // For example, a package of 120 entries may list 10,000 records, while one of 50,000 entries
    // may list 50,000.
    const std::size_t limit = std::max(kRecordFloor, entries);
    list = ReadEncryptedData(source, kEncryptionPath, limit, *budget_);
    // ReadEncryptedData stops at the limit and flags it, and throwing here discards the partial
    // list.
    if (list.over_limit) {
      throw std::runtime_error("'" + std::string(kEncryptionPath) + "' lists more than " + std::to_string(limit) +
                               " records, one for each entry of the package");
    }
  } catch (const std::exception& e) {
    // Every failure, whether from the size check, the parse, the budget or the limit, becomes one
    // vro_exception whose text names the entry once.
    throw vro_exception(kUnreadableEncryption, NamingTheEntry(e.what()).c_str());
  }
  for (auto& element : list.records) {
    auto record = std::make_shared<EncryptionInfo>(Self(), std::move(element));
    // Only the path is read now, so a record without a URI is keyed by its default Path(). For a
    // URI listed twice, emplace keeps the first record and drops the later one.
    record->ParsePathOnly();
    encryption_.emplace(record->Path(), std::move(record));
  }
}

std::shared_ptr<EncryptionInfo> Container::EncryptionInfoForPath(const std::string& path) const {
  const auto package = DefaultPackage();
  if (!package) return nullptr;
  const std::string base = WithoutLeadingDotsAndSlashes(package->BasePath());
  const std::string stripped = WithoutLeadingDotsAndSlashes(path);
  std::string key;
  // For example, with base "OEBPS/", both "OEBPS/ch1.xhtml" and "/OEBPS/ch1.xhtml" key as
  // "OEBPS/ch1.xhtml", while "ch1.xhtml" becomes "OEBPS/ch1.xhtml". An empty base keeps the
  // stripped path.
  if (base.empty() || stripped.rfind(base, 0) == 0) {
    key = stripped;
  } else {
    key = base;
    // base is not empty on this branch, so key.back() has a character to read.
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
  if (!record->IsParsed()) record->ParseXML();
  // The record is handed out only while its Path() still equals the key, since SetPath can change
  // a record's path after it was mapped.
  return record->Path() == path ? record : nullptr;
}

void Container::SetFilterChain() {
  for (const auto& package : packages_) package->SetFilterChain(FilterManager::ChainForPackage(package));
}

}  // namespace vro
