/*
 * Posts one batch to a collector whose base address comes from the environment: the address is
 * checked, stripped of trailing slashes and joined with "/events", then sent in a single blocking
 * POST whose status decides success.
 */
#include "app/upload/upload_events.h"

#include <cstdlib>
#include <string_view>

#include "app/http/http_client.h"
#include "app/http/status_text.h"
#include "base/text.h"

namespace app {

base::Status upload_events(const std::string& batch, std::function<bool()> cancelled) {
  const char* value = std::getenv("TRACK_SERVER");
  if (value == nullptr || value[0] == '\0' || !base::is_valid_utf8(value)) {
    return base::err("TRACK_SERVER 미설정");
  }
  std::string_view base = value;
  while (base.ends_with('/')) base.remove_suffix(1);
  const std::string endpoint = std::string(base) + "/events";

  HttpSettings settings;
  settings.total_timeout = std::chrono::seconds(30);
  settings.cancelled = std::move(cancelled);
  TRY_ASSIGN(const long status, http_post(endpoint, "application/json", batch, settings));
  if (status < 200 || status > 299) return base::err("HTTP " + status_text(status));
  return {};
}

}  // namespace app
