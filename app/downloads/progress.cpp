/*
 * Builds the open-progress payloads and limits body progress to one event per 100 ms. Exceptions
 * are the first report and the report reaching the declared total.
 */
#include "app/downloads/progress.h"

namespace app {

using base::Json;

Json download_progress(std::uint64_t done, std::optional<std::uint64_t> total) {
  return Json{{"done", done}, {"phase", "download"}, {"total", total ? Json(*total) : Json()}};
}

Json download_finished() { return Json{{"finished", true}, {"phase", "download"}}; }

Json open_phase() { return Json{{"phase", "open"}}; }

ProgressThrottle::ProgressThrottle(std::optional<std::uint64_t> total, ProgressSink sink)
    : total_(total), sink_(std::move(sink)) {}

void ProgressThrottle::report_progress(std::uint64_t done, Clock::time_point now) {
  bool completes = total_ && done == *total_;
  // Reports at 0, 40 and 120 ms send the first, drop the second and send the third, since 120 − 0
  // ≥ 100.
  if (last_ && now - *last_ < std::chrono::milliseconds(100) && !completes) return;
  last_ = now;
  sink_(download_progress(done, total_));
}

}  // namespace app
