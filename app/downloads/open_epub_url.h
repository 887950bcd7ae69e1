// The open_epub_url command: fetch a book by URL (optionally checking its SHA-256), store
// it in the books folder, and open it as the current book.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/state/app_state.h"
#include "app/downloads/tee.h"
#include "app/http/http_client.h"
#include "shell/shell.h"

namespace app {

struct DownloadSettings {
  HttpSettings http;
  std::uint64_t limit = kDownloadLimit;
};

// Connection time-out 15 s, a stalled transfer given up after 60 s without a byte,
// redirect_policy, the 2 GiB limit.
DownloadSettings default_download_settings();

// The command body. Blocking for the whole transfer: the dispatcher runs it as a task on
// a worker thread, so the window and the book server stay live and the "open-progress"
// events reach the page while it runs. One download runs at a time in the application
// (`gate`); a request that needs a download while another runs answers
// "다른 책을 받는 중입니다. 잠시 후 다시 시도해 주세요." at once.
//
// With a well-formed `sha` (16 or more hex digits) a stored copy under the same name is
// opened without downloading. A download is stored as "<stem>-<key>.epub" through its
// ".part" file, checked against `sha` when given, the folder is pruned to 2 GiB, and the
// book is opened with open_library_book into `slot`. Answers the book base URL, or one
// text; a failure leaves the open book as it was, and a failed transfer or hash check
// leaves no ".part" file behind (a failed rename leaves it for the next start's clean-up).
base::Result<std::string> open_epub_url(shell::App& app, DownloadGate& gate, OpenBook& slot, const std::string& url,
                                        const std::optional<std::string>& sha,
                                        const DownloadSettings& settings = default_download_settings());

}  // namespace app
