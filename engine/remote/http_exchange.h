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

// How long an archive's requests may take. A server that answers nothing would
// otherwise hold the reading thread, and the engine's lock with it, for ever.
struct HttpLimits {
  std::chrono::milliseconds connect = std::chrono::seconds(10);
  // The whole of each request made while opening (the probes).
  std::chrono::milliseconds opening = std::chrono::seconds(10);
  // A transfer that moves less than one byte a second for this long has stalled.
  std::chrono::seconds stall = std::chrono::seconds(30);
};

// The received bytes of one transfer, body or header text.
using ResponseBuffer = std::string;

// curl's write function for a ResponseBuffer. Returns 0, which fails the transfer,
// when the bytes don't fit in memory.
std::size_t WriteMemoryCallback(char* data, std::size_t size, std::size_t count, void* buffer);

// The length of the whole file according to the last response of `headers` (header
// text of one transfer; a followed redirect's headers come first): the total of
// Content-Range when present, else Content-Length. Header names are case-insensitive.
// -1 when neither is present or its value is no length.
std::int64_t getContentLength(std::string_view headers);

// The header lines sent: the request's own, then "Range: bytes=<range>" when `range`
// is not empty, then "Connection:keep-alive".
std::vector<std::string> RequestHeaderLines(const RemoteRequest& request, const std::string& range);

struct HttpResponse {
  CURLcode result = CURLE_OK;
  long status = 0;
  ResponseBuffer headers;
  ResponseBuffer body;
};

class HttpExchange {
 public:
  // Whether the opening limit applies, and whether the body is kept.
  enum class Deadline { kOpening, kNone };
  enum class Body { kKeep, kDiscard };

  // Throws StrException "curl init fail. " when curl has no handle to give.
  explicit HttpExchange(const HttpLimits& limits);
  ~HttpExchange();
  HttpExchange(const HttpExchange&) = delete;
  HttpExchange& operator=(const HttpExchange&) = delete;

  // Sends `request` ("a-b" in `range` asks for bytes a to b) and waits for the answer;
  // redirects are followed, over http and https only.
  HttpResponse Perform(const RemoteRequest& request, const std::string& range, Deadline deadline,
                       Body body = Body::kKeep);

 private:
  CURL* curl_;
  HttpLimits limits_;
};

}  // namespace vro
