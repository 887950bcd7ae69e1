// The "open-progress" events of a download, and the throttle that keeps body progress to
// at most one event per 100 ms.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "base/json.h"

namespace app {

// Sends one "open-progress" payload to the page.
using ProgressSink = std::function<void(const base::Json& payload)>;

// {"done":done,"phase":"download","total":total or null}
base::Json download_progress(std::uint64_t done, std::optional<std::uint64_t> total);
// {"finished":true,"phase":"download"}
base::Json download_finished();
// {"phase":"open"}
base::Json open_phase();

// The progress of one body: the first report always sends, later ones only when 100 ms
// have passed since the last sent one, and the report that reaches the declared total
// always sends.
class ProgressThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  ProgressThrottle(std::optional<std::uint64_t> total, ProgressSink sink);

  void report_progress(std::uint64_t done, Clock::time_point now = Clock::now());

 private:
  std::optional<std::uint64_t> total_;
  std::optional<Clock::time_point> last_;
  ProgressSink sink_;
};

}  // namespace app
