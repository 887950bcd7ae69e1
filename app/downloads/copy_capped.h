// Storing a download's body: streamed to the ".part" file through a Tee, hashed on the way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/downloads/progress.h"
#include "app/downloads/tee.h"
#include "app/http/http_client.h"

namespace app {

// Writes the body of `response` to `part` and answers its hex SHA-256. A declared length
// over `limit` fails with kTooLargeText before the file is created; a body that grows
// past it, a read failure or a write failure deletes `part` and answers its text. Sends
// throttled "download" progress through `sink`, then {"finished":true,...} at the end.
base::Result<std::string> copy_capped(HttpResponse& response, const std::filesystem::path& part,
                                      const ProgressSink& sink, std::uint64_t limit = kDownloadLimit);

}  // namespace app
