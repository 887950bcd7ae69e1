#include "vireo/drm_marker.h"

namespace vizavev::vireo {

bool is_vireo_drm(const zip::Archive& archive) {
  return archive.locate("META-INF/vireodrm.pkgdna").ok();
}

}  // namespace vizavev::vireo
