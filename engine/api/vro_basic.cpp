#include "engine/api/vro_basic.h"

#include <curl/curl.h>
#include <libxml/parser.h>

#include <mutex>

namespace {

// Library start-up that must happen once per process before any engine object works.
void initGlobals() {
  curl_global_init(CURL_GLOBAL_ALL);
  xmlInitParser();
}

}  // namespace

VROBasic::VROBasic() {
  static std::once_flag once;
  std::call_once(once, initGlobals);
}

const std::string& VROBasic::clientVersionText() {
  // Fixed release labels, not this build's: callers report and compare this exact text.
  if (version_text_.empty()) version_text_ = "Include submodule list: VRO 2.0.10, VRO CORE 2.0.3";
  return version_text_;
}
