// The upload_events command: one batch of usage events posted to the collector named by
// the environment variable "TRACK_SERVER".
#pragma once

#include <functional>
#include <string>

#include "base/result.h"

namespace app {

// POSTs `batch` unchanged as "application/json" to "TRACK_SERVER" (trailing "/" removed)
// + "/events", with a 30 s limit on the whole request. Fails with "TRACK_SERVER 미설정"
// when the variable is unset, empty or not UTF-8, with "HTTP <code> <reason>" for a
// status outside 200..299, else with the client's error text. `cancelled` (see
// HttpSettings) ends the request early. Blocking: the dispatcher runs it on the
// blocking-task pool.
base::Status upload_events(const std::string& batch, std::function<bool()> cancelled = {});

}  // namespace app
