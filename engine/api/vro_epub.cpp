/*
 * Implements the package facade: opening a package file, mapping resource paths to package items
 * or raw archive entries, and handing out VROResource objects over filtered byte streams. open
 * fills container_, package_, book_path_ and file_size_ and sets open_. Each resource open checks
 * open_, holds resource_lock_, and files the resource in open_resources_ or system_resources_, so
 * that close or releaseResource can close it later. Before a resource is loaded, its size is taken
 * from the package's encryption record, checked against the stored bytes, and counted against a
 * budget for the whole book that is derived from the file size. Failures set the status and
 * message through fail, and some of them also write two lines to the engine log through logged.
 */
#include "engine/api/vro_epub.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>

#include "base/book_limits.h"
#include "engine/api/adapters.h"
#include "engine/api/file_logger.h"
#include "engine/api/sdk.h"
#include "engine/api/status.h"
#include "engine/errors/vro_exception.h"
#include "engine/path/dot_segments.h"
#include "engine/path/path_util.h"

namespace st = vro::status;

namespace {

// Facades are built one at a time, so that the first one's data folder starts the engine log.
std::mutex construction_lock;

// Messages the tests compare word for word.
constexpr const char* kNotOpen = "EPUB is not open";
constexpr const char* kEmptyPath = "Resource path is empty";
constexpr const char* kInvalidPackage = "Open fail - invalid package document. Please check.";

// The size of the file at `path`; nothing for a folder or a URL.
std::optional<std::uint64_t> regularFileSize(const std::string& path) {
  struct stat st {};
  // A stat failure or a path that is not a regular file gives nothing, and countOutput then
  // applies no budget.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool isAudioOrVideo(const std::string& media_type) {
  // A substring match anywhere in the type: "audio/mpeg" and "video/mp4" match, and so does any
  // type that contains either word.
  return media_type.find("audio") != std::string::npos || media_type.find("video") != std::string::npos;
}

// The OriginalLength text as a size; nullopt when it is missing or does not fit 64 bits.
// A text without digits reads as 0.
std::optional<std::uint64_t> parseDeclaredLength(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  // Parses leading digits only: "1234" gives 1234, "12ab" gives 12, "ab" gives invalid_argument
  // and therefore 0, and twenty nines are out of range.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) return std::nullopt;
  if (ec != std::errc()) return 0;
  return value;
}

}  // namespace

// The mode argument is unused. The logger starts only when a data path is found.
VROEPub::VROEPub(VRO_OPEN_MODE) {
  vro::sdk::initialize();
  std::lock_guard lock(construction_lock);
  std::string dat;
  vro::getDatPath(&dat);
  if (!dat.empty()) vro::FileLogger::getInstance().Initialize((dat + "/vireo.log").c_str());
  clientVersionText();
}

VROEPub::~VROEPub() {
  // Closes only an open facade, which closes every resource the facade still holds.
  if (open_) close();
}

std::int32_t VROEPub::logged(std::int32_t status, std::string message, const char* operation, const char* caller_file,
                             int caller_line) {
  auto& log = vro::FileLogger::getInstance();
  log.error(std::string(48, '*').c_str());
  // The message is padded to 60 columns but never cut.
  std::string padded = "'" + message;
  if (message.size() < 60) padded.append(60 - message.size(), ' ');
  padded += "'";
  std::string file = caller_file;
  // find_last_of gives npos when there is no '/', and npos + 1 wraps to 0, so a bare file name is
  // kept whole.
  file = file.substr(file.find_last_of('/') + 1);
  char head[32];
  // 32 bytes fit "0x", up to 8 hex digits and " : "; for example 0xd1000009 is written as
  // "0xd1000009 : ".
  std::snprintf(head, sizeof head, "0x%x : ", static_cast<unsigned>(status));
  log.error((head + padded + ", " + operation + "(" + file + ":" + std::to_string(caller_line) + ")").c_str());
  return fail(status, std::move(message));
}

std::int32_t VROEPub::open(std::string path) {
  // A facade with a package keeps it: opening again returns 0 without reading `path`.
  if (container_) return 0;
  // Clears any half-state and error left by an earlier failed open before the new attempt.
  close();
  // A failed open leaves the facade closed, so that a later open starts afresh.
  auto failed = [this](std::int32_t status, std::string message) {
    close();
    return fail(status, std::move(message));
  };
  try {
    auto container = vro::ContainerVireo::open(path);
    // The facade is already closed at this point, so only the log line and the status are needed.
    if (!container) return logged(st::kUnreadable, "not a readable EPUB file: " + path, "open");
    package_.reset();
    container_ = std::move(container);
    package_ = container_->defaultPackage();
    if (!package_->isValid()) {
      // An invalid package document is dropped at once, so container_ stays empty and the next
      // open is not skipped by the check above.
      close();
      return logged(st::kBadInput, kInvalidPackage, "open");
    }
    book_path_ = path;
    // Taken only after the package is valid; it sets the budget that countOutput applies to this
    // book.
    file_size_ = regularFileSize(path);
    open_ = true;
    return 0;
  } catch (const vro_exception& e) {
    return failed(static_cast<std::int32_t>(e.GetErrorCode()), e.GetErrorMessage());
  } catch (const std::runtime_error& e) {
    return failed(st::kUnreadable, e.what());
  } catch (const std::invalid_argument& e) {
    return failed(st::kUnreadable, e.what());
  } catch (const std::exception& e) {
    return failed(st::kException, e.what());
  } catch (...) {
    return failed(st::kUnreadable, "Unknown error");
  }
}

std::int32_t VROEPub::close() {
  // open_ is cleared first, so new resource opens fail with kNotOpen from here on.
  open_ = false;
  resetError();
  {
    std::lock_guard lock(resource_lock_);
    // Closing each resource, not just forgetting it, makes shared pointers held by callers read 0
    // with the not-open status.
    for (auto& [key, resource] : open_resources_) resource->close();
    for (auto& [key, resource] : system_resources_) resource->close();
    open_resources_.clear();
    system_resources_.clear();
    // The expansion budget starts afresh with the next book.
    counted_.clear();
    output_ = 0;
  }
  container_.reset();
  package_.reset();
  return 0;
}

// The raw pointer stays valid only while the facade holds the resource, which is until close or
// releaseResource.
std::int32_t VROEPub::openVROResource(std::string path, VROResource*& out, VRO_PATH_MODE mode) {
  std::shared_ptr<VROResource> resource;
  const std::int32_t rc = openVROResourceShared(path, resource, mode);
  if (rc == 0) out = resource.get();
  return rc;
}

// Looks up the encryption record by the resolved path, then by the caller's path, then by base
// folder plus resolved path. An item without a record is not encrypted and gets 0. A missing or
// unusable OriginalLength also gives 0, with a warning, so the caller falls back to the filtered
// size.
std::uint64_t VROEPub::declaredSize(const std::string& resolved, const std::string& path, bool& encrypted) {
  auto record = container_->encryptionData(resolved);
  if (!record) record = container_->encryptionData(path);
  if (!record) record = container_->encryptionData(package_->BasePath() + resolved);
  encrypted = record.has_value();
  if (!encrypted) return 0;
  const auto declared = parseDeclaredLength(record->declaredLength);
  if (!declared) {
    auto& log = vro::FileLogger::getInstance();
    if (log.initialized()) {
      log.warn(
          ("encrypted resource has no OriginalLength, size falls back to compressed length (may be truncated): " +
           resolved)
              .c_str());
    }
    return 0;
  }
  return *declared;
}

std::int32_t VROEPub::openVROResourceShared(std::string path, std::shared_ptr<VROResource>& out, VRO_PATH_MODE mode) {
  std::lock_guard lock(resource_lock_);
  resetError();
  // The checks come in this order: a closed facade is reported before an empty path.
  if (!open_) return fail(st::kNotOpen, kNotOpen);
  if (path.empty()) return fail(st::kBadInput, kEmptyPath);
  std::replace(path.begin(), path.end(), '\\', '/');
  std::string resolved;
  if (mode == VRO_PATH_MODE::AbsolutePath) {
    // In absolute mode, "/OEBPS/a.xhtml" and "OEBPS/a.xhtml" resolve alike.
    if (path.front() == '/') path.erase(0, 1);
    // Resolved from the package's root as a URL is, so ".." steps never leave the package.
    const std::string from_root = vro::ResolveDotSegments(path);
    // META-INF entries stay as paths from the root. Everything else is made relative to the
    // document folder: "OEBPS/text/ch1.xhtml" with base "OEBPS/" becomes "text/ch1.xhtml".
    resolved = from_root.starts_with("META-INF/") ? from_root
                                                  : getRelativePath(from_root, book_path_, package_.get());
  } else {
    resolved = path.front() == '/' ? path.substr(1) : path;
  }
  const std::string not_in_package = "There is no such resource in ePub. res path: " + path +
                                     ", mode: " + (mode == VRO_PATH_MODE::RelativePath ? "[relative]" : "[absolute]");
  try {
    std::string key = resolved;
    // A path that is already held gets the first free key of "_2", "_3" and so on, so every
    // request files its own resource.
    for (int n = 2; open_resources_.contains(key); ++n) key = resolved + "_" + std::to_string(n);
    if (!package_->isValid()) return logged(st::kBadInput, kInvalidPackage, "openVROResourceShared");

    const bool in_package = package_->hasResourceAtRelativePath(resolved) ||
                            package_->hasResourceAtDirectPath(vro::ResolveDotSegments(resolved));
    if (!in_package) {
      // A path that is not among the package's items is tried through openSystemResourceShared,
      // and that call's success is returned as is.
      if (openSystemResourceShared(resolved, out) == 0) return 0;
      return fail(st::kNoSuchResource, not_in_package);
    }
    auto item = package_->ManifestItemAtRelativePath(resolved);
    if (!item) return fail(st::kNoSuchResource, "There is no such resource in opf");

    bool encrypted = false;
    std::uint64_t declared = declaredSize(resolved, path, encrypted);
    const std::string media_type = item->MediaType();
    if (media_type.empty()) return fail(st::kNoSuchResource, "There is no such resource mediaType in opf");
    const std::size_t filters = package_->GetFilterChainSize(item);
    item->SetAuxiliaryString(book_path_);

    std::size_t stored_size = 0;
    {
      // The raw stream is only measured for its stored size and is dropped before the filtered
      // stream is opened.
      auto probe = item->RawStream();
      if (!probe || !probe->IsOpen()) return fail(st::kNoSuchResource, not_in_package);
      stored_size = probe->BytesAvailable();
    }
    // A declared length is checked against the bytes it comes from before anything is
    // inflated, by the rule every reader of a book applies; the filter then has to give
    // exactly that many bytes.
    if (declared != 0) {
      if (auto rule = base::check_expansion(declared, stored_size); !rule.ok()) {
        return fail(st::kUnreadable, rule.error());
      }
    }
    // The ranged stream is used only for audio or video with exactly one filter; every other item
    // is read through the full filter chain.
    auto stream = filters == 1 && isAudioOrVideo(media_type) ? package_->GetFilterChainByteStreamRange(item)
                                                             : package_->GetFilterChainByteStream(item);
    // Without a declared length the filtered length stands in (the stored length would cut
    // a filter that grows the data).
    if (declared == 0 && stream) declared = stream->BytesAvailable();
    // Falls back to the stored size when there is no stream or it reports 0 bytes.
    if (declared == 0) declared = stored_size;
    // Counted before the resource is built, so a book whose items together expand too far fails
    // before the data is read.
    if (countOutput(resolved, declared) != 0) return getLastError();

    auto resource = std::make_shared<VROResource>();
    if (resource->load(std::move(stream), encrypted, declared) != 0) {
      return fail(resource->getLastError(), resource->getLastErrorMsg());
    }
    resource->setResolvedPath(resolved);
    // Filed under its unique key, so close and releaseResource can find it later.
    open_resources_.emplace(key, resource);
    out = std::move(resource);
    return 0;
  } catch (const vro_exception& e) {
    return fail(st::kException, e.GetErrorMessage());
  } catch (const std::runtime_error& e) {
    return fail(st::kUnreadable, e.what());
  } catch (const std::exception& e) {
    return fail(st::kException, e.what());
  } catch (...) {
    return fail(st::kUnreadable, "Unknown error");
  }
}

std::int32_t VROEPub::openSystemResourceShared(std::string path, std::shared_ptr<VROResource>& out) {
  std::lock_guard lock(resource_lock_);
  resetError();
  if (!open_) return fail(st::kNotOpen, kNotOpen);
  if (path.empty()) return fail(st::kBadInput, kEmptyPath);
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.front() == '/') path.erase(0, 1);
  // Resolving dot segments after the leading '/' is removed keeps ".." steps from climbing above
  // the archive root.
  path = vro::ResolveDotSegments(path);
  if (!package_->isValid()) return logged(st::kBadInput, kInvalidPackage, "openSystemResourceShared");

  auto stream = package_->ReadStreamForItemAtPath(path);
  // A path that is already held gets a numbered suffix, as in "META-INF/container.xml_2"; the
  // suffixed name is also the resolved path.
  for (int n = 2; system_resources_.contains(path); ++n) path += "_" + std::to_string(n);
  if (!stream) return fail(st::kNoSuchResource, path + "'s byte stream is nullptr.");
  if (!stream->IsOpen()) return fail(st::kNoSuchResource, path + " is not found.");

  // Raw entries carry no declared length, so the stream's own size counts toward the budget and
  // becomes the resource's size.
  const std::size_t size = stream->BytesAvailable();
  if (countOutput(path, size) != 0) return getLastError();
  auto resource = std::make_shared<VROResource>();
  if (resource->load(std::move(stream), false, size) != 0) {
    return fail(resource->getLastError(), resource->getLastErrorMsg());
  }
  resource->setResolvedPath(path);
  system_resources_.emplace(path, resource);
  out = std::move(resource);
  return 0;
}

std::int32_t VROEPub::countOutput(const std::string& resolved, std::uint64_t size) {
  // No budget applies to a book that is not a regular file, and each resolved path is counted once
  // however often it is opened.
  if (!file_size_ || counted_.contains(resolved)) return 0;
  const std::uint64_t limit = base::expansion_limit(*file_size_);
  // Written so the sum cannot overflow: with limit 100, output_ 70 and size 40, 70 > 60 refuses
  // the item.
  if (size > limit || output_ > limit - size) {
    return fail(st::kUnreadable, "the book's items expand too far: " + std::to_string(output_) + " bytes and " +
                                     std::to_string(size) + " more from a file of " + std::to_string(*file_size_) +
                                     " bytes");
  }
  counted_.insert(resolved);
  output_ += size;
  return 0;
}

std::int32_t VROEPub::closeResource(VROResource*& resource) {
  if (!resource) return fail(st::kBadInput, "input resource pointer is null.");
  // The resource is closed but stays filed, so the facade keeps it until releaseResource or close.
  return resource->close();
}

// Finds the resource by address in either map, closes it and drops the facade's hold; an address
// it does not hold is ignored.
void VROEPub::releaseResource(const VROResource* resource) noexcept {
  std::lock_guard lock(resource_lock_);
  for (auto* map : {&open_resources_, &system_resources_}) {
    for (auto it = map->begin(); it != map->end(); ++it) {
      if (it->second.get() == resource) {
        it->second->close();
        map->erase(it);
        return;
      }
    }
  }
}

// Only checks that the file can be opened for reading and stores the path; nothing is opened as a
// package.
std::int32_t VROEPub::setEpubFilePath(std::string path) {
  if (path.empty()) return fail(st::kBadInput, "epub file path is emtpy. ");
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return fail(st::kFileUnreadable, "Input file is can't read.");
  std::fclose(file);
  book_path_ = std::move(path);
  return 0;
}

std::string getRelativePath(std::string path, std::string root, const vro::IPackage* package) {
  if (!package || !package->isValid()) return {};
  // Both paths are prefixed with the book path so that they share a root: "OEBPS/text/a.xhtml"
  // with base "OEBPS/" becomes "text/a.xhtml".
  return vro::PathUtil::relativePath(root + "/" + path, root + "/" + package->BasePath(), '/');
}
