/*
 * Serves a streaming GET through a libcurl multi handle and a blocking POST through an easy
 * handle. http_get builds one Transfer per hop and drives it until a final (non-1xx) head has
 * arrived. For a 3xx answer with a redirect address and a policy set, it asks the policy and
 * starts a fresh Transfer on the next address. Otherwise the Transfer moves into an HttpResponse,
 * whose next_chunk keeps driving the same multi handle until body bytes are waiting or the
 * transfer ends. Both entry points run libcurl's global setup first, once per process.
 */
#include "app/http/http_client.h"

#include <curl/curl.h>

#include <functional>
#include <mutex>

namespace app {

using base::err;
using base::Result;
using base::Status;

namespace {

// call_once makes concurrent first requests run curl_global_init exactly once; both public
// functions call this before making any handle.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// "error sending request for url (…): <curl's text>: <curl's detail>", the detail only
// when curl gave one that says more.
std::string transfer_error(const std::string& url, CURLcode code, const char* detail) {
  std::string text = "error sending request for url (" + url + "): " + curl_easy_strerror(code);
  // `detail` is the error buffer, zero-filled beforehand, so an empty text means curl left no
  // detail; a detail that only repeats the code's text is dropped to avoid saying it twice.
  if (detail[0] != '\0' && std::string_view(detail) != curl_easy_strerror(code)) {
    text += ": ";
    text += detail;
  }
  return text;
}

// libcurl's progress callback: a non-zero answer aborts the transfer.
int check_cancelled(void* cancelled, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // `cancelled` points at the std::function inside the HttpSettings; answering 1 makes curl end
  // the transfer with CURLE_ABORTED_BY_CALLBACK.
  return (*static_cast<const std::function<bool()>*>(cancelled))() ? 1 : 0;
}

// The settings every request shares. `s` must outlive the transfer (its cancel check is
// called from it).
void configure(CURL* c, const std::string& url, const HttpSettings& s, char* errbuf) {
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);  // against the system's trust store
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps curl from using signals for its timeouts, which a multi-threaded process needs.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(s.connect_timeout.count()));
  // A rate below 1 byte per second for stall_timeout seconds fails the transfer; with the default
  // 60 s, a server silent for a minute ends it with a timeout error.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(s.stall_timeout.count()));
  // Left unset, curl applies no overall limit.
  if (s.total_timeout) {
    curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(s.total_timeout->count()));
  }
  if (s.cancelled) {
    // The progress callback is switched on only when a cancel check exists, since curl skips it by
    // default.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &check_cancelled);
    // The address of the std::function inside `s`, which is why `s` must outlive the transfer.
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &s.cancelled);
  }
}

}  // namespace

// One GET on a multi handle of its own, so the caller can pull the body piece by piece.
struct HttpResponse::Transfer {
  std::string url;
  HttpSettings settings;  // kept for the transfer's whole life: curl calls its cancel check
  // Either init may answer null; start() checks both before any use.
  std::unique_ptr<CURLM, MultiDeleter> multi{curl_multi_init()};
  std::unique_ptr<CURL, EasyDeleter> easy{curl_easy_init()};
  char errbuf[CURL_ERROR_SIZE] = {};
  std::string pending;  // body bytes received and not yet handed out
  bool head_done = false;
  bool done = false;
  CURLcode result = CURLE_OK;

  static size_t on_header(char* data, size_t size, size_t n, void* self) {
    auto* t = static_cast<Transfer*>(self);
    std::string_view line(data, size * n);
    // A blank line ends a head; curl reports interim 1xx heads through the same callback, so only
    // a code of 200 or more marks the head as done.
    if (line == "\r\n" || line == "\n") {
      long code = 0;
      curl_easy_getinfo(t->easy.get(), CURLINFO_RESPONSE_CODE, &code);
      if (code >= 200) t->head_done = true;  // 1xx heads are followed by the real one
    }
    // Answering fewer bytes than given would make curl abort the transfer.
    return size * n;
  }

  static size_t on_body(char* data, size_t size, size_t n, void* self) {
    // One curl_multi_perform may call this several times, so writes accumulate until next_chunk
    // swaps them out.
    static_cast<Transfer*>(self)->pending.append(data, size * n);
    return size * n;
  }

  Status start() {
    if (!multi || !easy) return err("error building the HTTP client: out of memory");
    CURL* c = easy.get();
    configure(c, url, settings, errbuf);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
    // Adding the handle sends nothing yet; the I/O happens in run_until's curl_multi_perform.
    if (CURLMcode mc = curl_multi_add_handle(multi.get(), c); mc != CURLM_OK) {
      return err(curl_multi_strerror(mc));
    }
    return {};
  }

  // Drives the transfer until `ready()` holds or it ends.
  template <class Pred>
  Status run_until(Pred ready) {
    // The predicate is checked first, so data already waiting is handed out without touching the
    // network.
    while (!ready() && !done) {
      int running = 0;
      if (CURLMcode mc = curl_multi_perform(multi.get(), &running); mc != CURLM_OK) {
        return err(curl_multi_strerror(mc));
      }
      int left = 0;
      // Drains every queued message; a DONE message records the transfer's final code, CURLE_OK on
      // success.
      while (CURLMsg* m = curl_multi_info_read(multi.get(), &left)) {
        if (m->msg == CURLMSG_DONE) {
          done = true;
          result = m->data.result;
        }
      }
      if (ready() || done) break;
      // Waits at most 1000 ms for socket activity, which bounds how long the loop goes between
      // checks.
      curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
    }
    return {};
  }

  ~Transfer() {
    // The easy handle is destroyed before the multi (reverse member order), so it is detached here
    // first.
    if (multi && easy) curl_multi_remove_handle(multi.get(), easy.get());
  }
};

HttpResponse::HttpResponse(std::unique_ptr<Transfer> transfer) : t_(std::move(transfer)) {}
// Defaulted out of line because Transfer is complete only in this file.
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;
HttpResponse::~HttpResponse() = default;

// The code of the last head received; once http_get has answered, that of the final response.
long HttpResponse::status() const {
  long code = 0;
  curl_easy_getinfo(t_->easy.get(), CURLINFO_RESPONSE_CODE, &code);
  return code;
}

std::optional<std::uint64_t> HttpResponse::declared_length() const {
  curl_off_t length = -1;
  // curl reports -1 when the server sent no Content-Length, which becomes nothing here.
  curl_easy_getinfo(t_->easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (length < 0) return std::nullopt;
  return static_cast<std::uint64_t>(length);
}

Status HttpResponse::next_chunk(std::string& chunk) {
  chunk.clear();
  TRY(t_->run_until([&] { return !t_->pending.empty(); }));
  // Bytes already received are handed out before a failure is reported; after a clean end, pending
  // stays empty and the empty chunk marks the body's end, on this call and every later one.
  if (t_->pending.empty() && t_->result != CURLE_OK) {
    return err(transfer_error(t_->url, t_->result, t_->errbuf));
  }
  // `chunk` was cleared, so `pending` takes over its capacity for the next writes.
  chunk.swap(t_->pending);  // the two buffers take turns, so no allocation per chunk
  return {};
}

Result<HttpResponse> http_get(const std::string& url, const HttpSettings& settings) {
  global_init();
  std::vector<std::string> previous;
  std::string current = url;
  for (;;) {
    auto t = std::make_unique<HttpResponse::Transfer>();
    t->url = current;
    t->settings = settings;
    TRY(t->start());
    TRY(t->run_until([&] { return t->head_done; }));
    if (!t->head_done) {
      // A transfer that ended cleanly without a complete head is reported as CURLE_GOT_NOTHING.
      CURLcode code = t->result == CURLE_OK ? CURLE_GOT_NOTHING : t->result;
      return err(transfer_error(current, code, t->errbuf));
    }
    long code = 0;
    curl_easy_getinfo(t->easy.get(), CURLINFO_RESPONSE_CODE, &code);
    char* location = nullptr;
    if (!settings.redirects || code < 300 || code > 399 ||
        curl_easy_getinfo(t->easy.get(), CURLINFO_REDIRECT_URL, &location) != CURLE_OK || location == nullptr) {
      return HttpResponse(std::move(t));
    }
    previous.push_back(current);
    std::string next = location;
    // The loop has no limit of its own; the policy sees every earlier address and decides when to
    // stop.
    if (auto s = settings.redirects(RedirectAttempt{next, previous}); !s) {
      return err("error following redirect for url (" + current + "): " + s.error());
    }
    // The redirect's Transfer is dropped at the end of this pass, closing its connection before
    // the next request starts.
    current = std::move(next);
  }
}

Result<long> http_post(const std::string& url, std::string_view content_type, std::string_view body,
                       const HttpSettings& settings) {
  global_init();
  std::unique_ptr<CURL, EasyDeleter> easy{curl_easy_init()};
  if (!easy) return err("error building the HTTP client: out of memory");
  char errbuf[CURL_ERROR_SIZE] = {};
  CURL* c = easy.get();
  configure(c, url, settings, errbuf);
  std::string type_header = "content-type: " + std::string(content_type);
  curl_slist* headers = curl_slist_append(nullptr, type_header.c_str());
  // "Expect:" with no value removes curl's default Expect header.
  headers = curl_slist_append(headers, "Expect:");  // send the body at once, no 100 wait
  std::unique_ptr<curl_slist, ListDeleter> header_list{headers};
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  // curl does not copy the body; `body` stays valid because curl_easy_perform below returns only
  // when the transfer is over.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  // An explicit size sends bodies containing zero bytes whole, instead of stopping at the first
  // one.
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(
      c, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t n, void*) { return size * n; });
  if (CURLcode code = curl_easy_perform(c); code != CURLE_OK) {
    return err(transfer_error(url, code, errbuf));
  }
  long status = 0;
  // Any status, including 4xx and 5xx, is returned as a value rather than an error.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

}  // namespace app
