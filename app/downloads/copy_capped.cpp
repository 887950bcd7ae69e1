#include "app/downloads/copy_capped.h"

namespace app {

using base::err;
using base::Result;

namespace {

Result<std::string> copy_body(HttpResponse& response, Tee& tee) {
  std::string chunk;
  for (;;) {
    if (auto s = response.next_chunk(chunk); !s) return s.take_error();
    if (chunk.empty()) return tee.finish();
    if (auto s = tee.write(chunk); !s) return s.take_error();
  }
}

}  // namespace

Result<std::string> copy_capped(HttpResponse& response, const std::filesystem::path& part, const ProgressSink& sink,
                                std::uint64_t limit) {
  std::optional<std::uint64_t> total = response.declared_length();
  if (total && *total > limit) return err(std::string(kTooLargeText));

  ProgressThrottle throttle(total, sink);
  auto tee = Tee::create(part, limit, [&](std::uint64_t written) { throttle.report_progress(written); });
  if (!tee) return tee.take_error();

  auto hash = copy_body(response, *tee);
  if (!hash) {
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
    return hash;
  }
  sink(download_finished());
  return hash;
}

}  // namespace app
