#include "vireo/drm_marker.h"

#include "vizavev/vireo/package_marker.h"

namespace vizavev::vireo {

bool is_vireo_drm(const zip::Archive& archive) { return archive.locate(kPackageMarkerEntry).ok(); }

bool lists_package_marker(const std::string& path) {
  auto archive = zip::Archive::open(path);
  return archive.ok() && archive->find(kPackageMarkerEntry) != nullptr;
}

}  // namespace vizavev::vireo
