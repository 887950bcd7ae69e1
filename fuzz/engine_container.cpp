// The engine's model of a publication over a small generated ZIP (see input_file.h):
// the OCF container, its encryption records, every package and manifest item, and
// each item's bytes through the package's filter chain, whole and by ranges. Exceptions
// are how the engine refuses a package; a crash, a leak or a broken promise is a finding.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <ios>
#include <memory>
#include <string>
#include <string_view>

#include "engine/errors/vro_exception.h"
#include "engine/startup/initialize_sdk.h"
#include "engine/package/container.h"
#include "engine/package/encryption_info.h"
#include "engine/package/manifest_item.h"
#include "engine/package/package.h"
#include "fuzz/check.h"
#include "fuzz/input_file.h"
#include "fuzz/quiet_xml.h"

namespace {

void ReadRanged(const vro::Package& package, const std::shared_ptr<vro::ManifestItem>& item,
                const std::string& whole) {
  auto raw = item->Reader();
  auto* seekable = dynamic_cast<vro::SeekableByteStream*>(raw.get());
  if (seekable == nullptr || !seekable->IsOpen()) return;
  raw.release();
  auto ranged = package.GetFilterChainByteStreamRange(item, std::unique_ptr<vro::SeekableByteStream>(seekable));
  auto* stream = dynamic_cast<vro::SeekableByteStream*>(ranged.get());
  if (stream == nullptr) return;
  stream->Seek(whole.size() / 2, std::ios_base::beg);
  const std::string tail = vro::testing::ReadAll(*stream);
  if (stream->Error() == 0) FUZZ_CHECK(tail == whole.substr(whole.size() / 2));
}

void CheckPackage(const vro::Container& container, const vro::Package& package) {
  package.Version();
  package.UniqueID();
  // The identifier is cut to fit 255 bytes only when joined with a modification date; the
  // package document gives the package none, so a long one comes back whole.
  if (package.ModificationDate().empty()) {
    FUZZ_CHECK(package.URLSafeUniqueID() == package.PackageID());
  } else {
    FUZZ_CHECK(package.URLSafeUniqueID().size() <= 255);
  }
  FUZZ_CHECK(package.BasePath().ends_with('/'));
  for (const auto& [id, item] : package.Manifest()) {
    FUZZ_CHECK(item != nullptr);
    item->BaseHref();
    item->GetEncryptionInfo();
    package.ManifestItemAtRelativePath(item->Href());
    package.ReaderForRelativePath(item->Href());
    const std::string& path = item->AbsolutePath();
    if (!path.empty()) {
      container.FileExistsAtPath(path);
      container.EncryptionInfoForArchivePath(path);
    }
    const auto whole = vro::testing::ReadThroughChain(package, item);
    if (whole) ReadRanged(package, item, *whole);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::QuietXml();
  if (!fuzz::WriteZipInput(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
  vro::InitializeSdk();
  try {
    const auto container = vro::Container::OpenContainer(fuzz::InputPath());
    if (!container) return 0;
    container->Version();
    container->PackageLocations();
    for (const auto& [uri, record] : container->EncryptionInfoMap()) {
      FUZZ_CHECK(record != nullptr && record->Path() == uri);
      container->EncryptionInfoForPath(uri);
    }
    for (const auto& package : container->Packages()) CheckPackage(*container, *package);
  } catch (const std::exception&) {
  } catch (const vro_exception& e) {
    // The engine's own refusal is that of an encryption.xml it cannot read, naming it.
    FUZZ_CHECK(e.GetErrorCode() == vro::Container::kUnreadableEncryption);
    FUZZ_CHECK(std::string_view(e.GetErrorMessage()).find("encryption.xml") != std::string_view::npos);
  }
  return 0;
}
