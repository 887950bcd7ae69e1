/*
 * Implements the open_epub_url command: reuse or download the book, prune the folder, then open
 * it. Downloads go through the gate's busy flag, stream into a part file via copy_capped, are
 * hash-checked and renamed into place. Progress events reach the page through app.emit.
 */
#include "app/downloads/open_epub_url.h"

#include <filesystem>
#include <system_error>

#include "app/library/book_url.h"
#include "app/downloads/copy_capped.h"
#include "app/downloads/download_name.h"
#include "app/downloads/progress.h"
#include "app/downloads/prune_caches.h"
#include "app/downloads/redirect_policy.h"
#include "app/http/status_text.h"
#include "app/library/library.h"
#include "app/library/open_book.h"
#include "base/text.h"

namespace app {
namespace fs = std::filesystem;

using base::err;
using base::Result;
using base::Status;

namespace {

// Only clears the flag. Setting it is left to the exchange in download, so a refused request never
// clears another's flag.
class BusyGuard {
 public:
  explicit BusyGuard(DownloadGate& gate) : gate_(gate) {}
  ~BusyGuard() { gate_.busy.store(false, std::memory_order_release); }

 private:
  DownloadGate& gate_;
};

bool same_hash(std::string_view received, std::string_view expected) {
  return received.size() == expected.size() && base::ascii_lower(received) == base::ascii_lower(expected);
}

// Fetches `url` into `target` (through its ".part" file), checking `sha` when given.
Status download(shell::App& app, DownloadGate& gate, const std::string& url, const std::optional<std::string>& sha,
                const fs::path& target, const DownloadSettings& settings) {
  // The atomic exchange both tests and sets. Of two requests racing here, only one sees false and
  // proceeds.
  if (gate.busy.exchange(true, std::memory_order_acq_rel)) {
    return err("다른 책을 받는 중입니다. 잠시 후 다시 시도해 주세요.");
  }
  // Declared before the response, so it is destroyed after it and the flag stays set until the
  // connection is gone.
  BusyGuard busy(gate);  // released after the response below is dropped

  const ProgressSink sink = [&app](const base::Json& payload) { app.emit("open-progress", payload); };
  sink(download_progress(0, std::nullopt));

  HttpSettings http = settings.http;
  http.cancelled = [&app] { return app.stopping(); };  // shutting down never waits for a download
  TRY_ASSIGN(HttpResponse response, http_get(url, http));
  if (long status = response.status(); status < 200 || status > 299) {
    return err("HTTP " + status_text(status) + " for " + url);
  }

  const fs::path part = download_part_path(target);
  TRY_ASSIGN(const std::string hash, copy_capped(response, part, sink, settings.limit));

  std::error_code ec;
  // Compared case-insensitively because the given hash may be upper case while the Tee answers
  // lower-case hex.
  if (sha && !same_hash(hash, *sha)) {
    fs::remove(part, ec);
    return err("받은 파일 해시가 다르다: " + hash + " != " + *sha);
  }
  // The book appears under its final name only after a complete, verified body, so a stored name
  // never holds a partial file.
  fs::rename(part, target, ec);
  if (ec) return err(base::os_error_text(ec.value()));
  return {};
}

// Errors from open_book_path are treated as no open book, so pruning then spares only the target.
std::optional<std::string> open_path(OpenBook& slot) {
  auto path = open_book_path(slot);
  if (!path) return std::nullopt;
  return std::move(path).value();
}

}  // namespace

DownloadSettings default_download_settings() {
  DownloadSettings s;
  s.http.connect_timeout = std::chrono::seconds(15);
  s.http.stall_timeout = std::chrono::seconds(60);
  s.http.redirects = redirect_policy;
  return s;
}

Result<std::string> open_epub_url(shell::App& app, DownloadGate& gate, OpenBook& slot, const std::string& url,
                                  const std::optional<std::string>& sha, const DownloadSettings& settings) {
  TRY_ASSIGN(const fs::path books, books_dir(app.paths().data_dir()));

  std::error_code ignored;
  // Earlier versions downloaded into this one temporary file; one may still be lying there.
  if (fs::path tmp = fs::temp_directory_path(ignored); !ignored) fs::remove(tmp / "readium_remote.epub", ignored);

  const fs::path target = books / stored_file_name(url, download_key(url, sha));
  // Reuse needs a well-formed hash. Without one, the key comes from the URL alone and the book is
  // always fetched again.
  const bool stored = sha && is_download_key(*sha) && fs::is_regular_file(target, ignored);
  if (!stored) {
    TRY(download(app, gate, url, sha, target, settings));
  }

  // Pruning runs before the new book is opened, so the slot still names the current book and that
  // book is spared.
  prune_caches(books, target, open_path(slot));
  app.emit("open-progress", open_phase());
  TRY_ASSIGN(vizavev::Book book, open_library_book(target));
  // The slot changes only after the book opened, so any earlier failure leaves the current book in
  // place.
  swap_in(slot, std::move(book));
  return book_base_url();
}

}  // namespace app
