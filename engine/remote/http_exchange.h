// One HTTP exchange with libcurl: a remote-archive request (method, headers, body) with
// an optional byte range, answered by a status, the last response's header block and
// the body. One exchange object keeps one curl handle, so an archive's requests reuse
// their connection.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/remote/remote_request.h"

namespace vro {

// What an archive's requests may cost. A server that answers nothing, trickles, or
// sends more than it was asked for would otherwise hold the reading thread for ever or
// fill the memory.
struct HttpLimits {
  std::chrono::milliseconds connect = std::chrono::seconds(10);
  // Every request may take this long, plus the time its span takes at `rate`.
  std::chrono::milliseconds base = std::chrono::seconds(10);
  // The slowest transfer rate a span is given time for, in bytes per second.
  std::uint64_t rate = 16 * 1024;
  // A transfer that moves less than one byte a second for this long has stalled.
  std::chrono::seconds stall = std::chrono::seconds(30);
  // What a response may bring beyond the span asked for; a longer one fails. A server
  // that ignores Range then still serves a file this small whole.
  std::uint64_t slack = 64 * 1024;
};

// The whole time a request for `span` bytes may take.
std::chrono::milliseconds RequestDeadline(const HttpLimits& limits, std::uint64_t span);

// The received bytes of one transfer, body or header text.
using ResponseBuffer = std::string;

// curl's write function: appends to the ResponseBuffer `buffer`. Returns 0, which fails
// the transfer, when the bytes don't fit in memory.
std::size_t WriteMemoryCallback(char* data, std::size_t size, std::size_t count, void* buffer);

// The length of the whole file according to the last response of `headers` (header
// text of one transfer; a followed redirect's headers come first): the total of
// Content-Range when present, else Content-Length. Header names are case-insensitive.
// -1 when neither is present or its value is no length.
std::int64_t getContentLength(std::string_view headers);

// The header lines sent: the request's own, then "Range: bytes=<range>" when `range`
// is not empty, then "Connection:keep-alive".
std::vector<std::string> RequestHeaderLines(const RemoteRequest& request, const std::string& range);

// Bytes `first` to `last` of a file, both included.
struct ByteSpan {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t size() const { return last - first + 1; }
};

struct HttpResponse {
  CURLcode result = CURLE_OK;
  long status = 0;
  ResponseBuffer headers;
  ResponseBuffer body;
  // The body was longer than the request allowed; the transfer was stopped there.
  bool too_long = false;
};

class HttpExchange {
 public:
  // Throws StrException "curl init fail. " when curl has no handle to give.
  explicit HttpExchange(const HttpLimits& limits);
  ~HttpExchange();
  HttpExchange(const HttpExchange&) = delete;
  HttpExchange& operator=(const HttpExchange&) = delete;

  // Sends `request` asking for `span` and waits for the answer, no longer than
  // RequestDeadline of the span. At most the span and the slack of the body are kept; a
  // longer body stops the transfer with too_long set. Redirects are followed, over http
  // and https only.
  HttpResponse Perform(const RemoteRequest& request, ByteSpan span);
  // Sends `request` without a range for its headers alone: the transfer stops at the
  // first byte of the body (too_long set then, which is no failure here).
  HttpResponse PerformForHeaders(const RemoteRequest& request);

 private:
  // Keeps at most `keep` bytes of the body; `range` ("a-b") is sent when not empty.
  HttpResponse Send(const RemoteRequest& request, const std::string& range, std::uint64_t keep,
                    std::chrono::milliseconds deadline);

  CURL* curl_;
  HttpLimits limits_;
};

}  // namespace vro
