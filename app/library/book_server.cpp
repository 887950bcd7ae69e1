/*
 * Answers requests on the book scheme. An Origin header must be in the allowed list, and the path
 * must start with the per-process token. Preflights and the cover route are answered before the
 * open book is needed. For every other route, a share of the open book is copied under the slot's
 * lock and served without holding it. A resource is served in the first way that applies: a byte
 * range of a plain PDF file, a byte range of a stored span in the book's container, or the whole
 * resource read into memory and sliced. Every file answer gets the CORS origin and a "sandbox"
 * policy.
 */
#include "app/library/book_server.h"

#include <sys/stat.h>

#include <new>
#include <optional>
#include <stdexcept>

#include "app/state/app_state.h"
#include "shell/context.h"
#include "vizavev/publication/hrefs.h"
#include "vizavev/publication/resource.h"
#include "app/texts/error_text.h"
#include "app/library/image_mime.h"
#include "app/library/book_url.h"
#include "app/library/library.h"
#include "app/library/range_response.h"
#include "base/file.h"
#include "base/percent.h"
#include "base/sha256.h"
#include "base/json.h"
#include "base/log.h"
#include "base/text.h"

namespace app {
namespace {

constexpr std::string_view kLog = "app_lib";

// A header value made only of visible ASCII and tabs; anything else counts as absent.
std::optional<std::string> visible_header(const shell::SchemeRequest& request, std::string_view name) {
  auto value = request.header(name);
  if (!value) return std::nullopt;
  for (unsigned char c : *value) {
    // A header holding a control character or a byte above 0x7E, such as a newline, is treated as
    // if it had not been sent.
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return std::nullopt;
  }
  return value;
}

// A status with no headers and no body.
shell::SchemeResponse bare(int status) {
  shell::SchemeResponse r;
  r.status = status;
  return r;
}

shell::SchemeResponse simple_response(int status, std::string content_type, std::string body,
                                      const std::optional<std::string>& origin) {
  shell::SchemeResponse r;
  r.status = status;
  r.headers = {{"Access-Control-Expose-Headers", "*"}, {"Content-Type", std::move(content_type)}};
  if (origin) r.headers.push_back({"Access-Control-Allow-Origin", *origin});
  r.body = std::move(body);
  return r;
}

// The last headers of an answer with one of the book's files: the origin, and a policy under
// which the file, shown as a document of its own (a frame sent to it, a link followed), runs
// no script and has an origin of its own. The page's fetches of the file ignore the policy; it
// shows a chapter only as a sanitized document of its own.
void add_file_headers(shell::SchemeResponse& r, const std::optional<std::string>& origin) {
  if (origin) {
    // Any earlier Allow-Origin header is removed so the answer carries exactly one.
    std::erase_if(r.headers, [](const shell::Header& h) { return h.name == "Access-Control-Allow-Origin"; });
    r.headers.push_back({"Access-Control-Allow-Origin", *origin});
  }
  // Added whether or not an Origin came with the request.
  r.headers.push_back({"Content-Security-Policy", "sandbox"});
}

shell::SchemeResponse serve_cover(shell::App& app, std::string_view encoded,
                                  const std::optional<std::string>& origin) {
  const std::string name = base::percent_decode_lossy(encoded);
  // The decoded name is checked before the disk is touched; a bad one answers 400.
  if (!is_valid_book_name(name)) return simple_response(400, "text/plain", "bad name", origin);
  auto books = books_dir(app.paths());
  if (!books.ok()) return simple_response(404, "text/plain", "no cover", origin);
  auto bytes = base::read_file(sidecar_path(books.value() / name, kCoverSuffix));
  if (!bytes.ok()) return simple_response(404, "text/plain", "no cover", origin);
  // The content type is taken from the image bytes themselves.
  std::string mime = image_mime(*bytes);
  return simple_response(200, std::move(mime), std::move(*bytes), origin);
}

bool is_plain_pdf(const vizavev::Book& book) {
  // Only an unprotected PDF source qualifies, since its stored bytes are the file's bytes as
  // shown.
  return std::holds_alternative<vizavev::PdfSource>(book.source) && book.protection.empty();
}

// Steps that need the open book; the caller holds a share of it.
shell::SchemeResponse serve_from_book(shell::App& app, const vizavev::Book& book, const std::string& route,
                                      const std::optional<std::string>& origin,
                                      const std::optional<std::string>& range) {
  if (route == "manifest.json") {
    auto r = simple_response(200, "application/webpub+json", book.manifest, origin);
    // The book key lets the page tell versions of the same file apart.
    r.headers.push_back({"x-book-key", book_key(book)});
    return r;
  }
  if (route == "positions.json") {
    return simple_response(200, "application/vnd.readium.position-list+json", book.positions.text(), origin);
  }
  const std::string content_type(vizavev::publication::mime_for(vizavev::publication::zip_entry_path(route)));
  // For a plain PDF with a Range header, every route besides the two lists is answered from the
  // book file itself; if no range response comes back, the steps below are tried.
  if (is_plain_pdf(book) && range) {
    if (auto r = serve_file_range(vizavev::book_path(book), content_type, *range)) {
      add_file_headers(*r, origin);
      return std::move(*r);
    }
  }
  if (range) {
    // A resource stored whole at a known offset and size in a file is served by range from that
    // file, without loading the rest of the resource.
    if (auto span = vizavev::publication::stored_span(book, route)) {
      if (auto r = serve_file_range(*span->file, span->offset, span->size, content_type, *range)) {
        add_file_headers(*r, origin);
        return std::move(*r);
      }
    }
  }
  // Reads the whole resource into memory; an allocation failure here is caught in
  // serve_book_request.
  auto bytes = vizavev::publication::read_resource(book, route);
  if (!bytes.ok()) {
    const std::string& e = bytes.error();
    base::log::warn(kLog, "[epub protocol] {} 실패: {}", route, e);
    // The event goes out only when a user sentence exists; the answer is a 404 either way.
    if (auto message = user_message_for_error(bytes.error_kind(), e)) {
      app.emit("open-error", {{"detail", "리소스 읽기 실패(" + route + "): " + e}, {"userMessage", *message}});
    }
    return simple_response(404, "text/plain", e, origin);
  }
  // Slices the bytes in memory when a range was asked for, or sends them whole.
  auto r = range_response(content_type, std::move(bytes).value(), range);
  add_file_headers(r, origin);
  return r;
}

}  // namespace

bool is_origin_allowed(std::string_view origin) {
  const std::string asset_origin = std::string(shell::kAssetScheme) + "://localhost";
  const std::string asset_http_origin = "http://" + std::string(shell::kAssetScheme) + ".localhost";
  return origin == "epub://localhost" || origin == "http://epub.localhost" || origin == asset_origin ||
         origin == asset_http_origin || origin.starts_with("http://localhost:") ||
         origin.starts_with("http://127.0.0.1:") || origin.starts_with("http://[::1]:");
}

std::string book_key(const vizavev::Book& book) {
  const std::string& path = vizavev::book_path(book);
  uint64_t size = 0, modified = 0;
  struct stat st {};
  // When stat fails, the size and time stay 0 and the key comes from the path alone; a negative
  // time also counts as 0.
  if (::stat(path.c_str(), &st) == 0) {
    size = static_cast<uint64_t>(st.st_size);
    modified = st.st_mtim.tv_sec > 0 ? static_cast<uint64_t>(st.st_mtim.tv_sec) : 0;
  }
  const std::string text = path + "|" + std::to_string(size) + "|" + std::to_string(modified);
  // 16 hex characters, i.e. 64 bits of the digest.
  return base::sha256_hex(text).substr(0, 16);
}

shell::SchemeResponse serve_book_request(shell::App& app, const shell::SchemeRequest& request) {
  std::optional<std::string> origin = visible_header(request, "origin");
  // A request with no Origin header skips this check.
  if (origin && !is_origin_allowed(*origin)) {
    base::log::warn(kLog, "[epub protocol] 허용되지 않은 오리진의 요청 거부: {}", *origin);
    return bare(403);
  }

  const std::string path = request.path();
  // Strips leading slashes; for a path made only of slashes, find_first_not_of answers npos and
  // the min clamps it to an empty string.
  std::string request_path(path.substr(std::min(path.find_first_not_of('/'), path.size())));
  const std::string& token = process_token();
  // The token must be followed by '/'; "<token>/" gives an empty route, while "<token>" or
  // "<token>x/..." answers 404.
  if (request_path.size() <= token.size() || !request_path.starts_with(token) || request_path[token.size()] != '/') {
    return bare(404);
  }
  const std::string route = request_path.substr(token.size() + 1);

  if (request.method == "OPTIONS") {
    shell::SchemeResponse r;
    r.status = 204;
    // The origin is echoed, or left empty when none was sent.
    r.headers = {{"Access-Control-Allow-Origin", origin.value_or("")},
                 {"Access-Control-Allow-Methods", "GET, HEAD, OPTIONS"},
                 {"Access-Control-Allow-Headers", "Range, Content-Type"},
                 {"Access-Control-Max-Age", "86400"}};
    return r;
  }
  base::log::debug(kLog, "[epub protocol] {}", route);

  // "~cover/" is 7 characters, so the rest is the still-encoded file name.
  if (route.size() >= 7 && route.starts_with("~cover/")) return serve_cover(app, route.substr(7), origin);

  auto state = app.state<AppState>();
  if (!state) return simple_response(404, "text/plain", "no book open", origin);
  std::shared_ptr<const vizavev::Book> book;
  {
    // The lock is held only to copy the shared pointer; the share keeps this book alive if another
    // is opened during the read.
    std::lock_guard lock(state->open_book.mu);
    book = state->open_book.book;
  }
  if (!book) return simple_response(404, "text/plain", "no book open", origin);
  // Only allocation and length errors become a bare 500; any other exception leaves this function.
  try {
    return serve_from_book(app, *book, route, origin, visible_header(request, "range"));
  } catch (const std::bad_alloc&) {
    // A resource (or a range of one) larger than memory allows: refuse this request only.
    return bare(500);
  } catch (const std::length_error&) {
    return bare(500);
  }
}

}  // namespace app
