/*
 * Streams a response body into a part file through a Tee and answers its hash. A declared length
 * over the limit fails before any file exists. A failed copy removes the partial file, and only a
 * whole body sends the finishing event.
 */
#include "app/downloads/copy_capped.h"

namespace app {

using base::err;
using base::Result;

namespace {

Result<std::string> copy_body(HttpResponse& response, Tee& tee) {
  std::string chunk;
  for (;;) {
    TRY(response.next_chunk(chunk));
    // An empty chunk marks the end of the body, so finish flushes the buffer, closes the file and
    // answers the hash.
    if (chunk.empty()) return tee.finish();
    TRY(tee.write(chunk));
  }
}

}  // namespace

Result<std::string> copy_capped(HttpResponse& response, const std::filesystem::path& part, const ProgressSink& sink,
                                std::uint64_t limit) {
  std::optional<std::uint64_t> total = response.declared_length();
  if (total && *total > limit) return err(std::string(kTooLargeText));

  ProgressThrottle throttle(total, sink);
  TRY_ASSIGN(Tee tee, Tee::create(part, limit, [&](std::uint64_t written) { throttle.report_progress(written); }));

  auto hash = copy_body(response, tee);
  // A failure from next_chunk, write or finish all land here, so the part file never survives a
  // failed copy; removal errors are ignored.
  if (!hash) {
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
    return hash;
  }
  sink(download_finished());
  return hash;
}

}  // namespace app
