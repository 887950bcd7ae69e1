// The application's HTTP client over libcurl: a streaming GET whose redirects are followed
// by the caller's policy, and a one-shot POST. http and https only; certificates and host
// names are checked against the system's trust store; no Accept-Encoding is sent, so the
// body arrives exactly as the server stores it. Blocking: call from a worker thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace app {

// One redirect about to be followed: where it leads and every address requested so far,
// the first request's address first.
struct RedirectAttempt {
  std::string next;
  std::vector<std::string> previous;
};

// Follow (ok) or refuse (the message, which becomes the last cause of the request's error).
using RedirectPolicy = std::function<base::Status(const RedirectAttempt&)>;

struct HttpSettings {
  std::chrono::seconds connect_timeout{15};
  // A transfer that receives no byte for this long fails, so a stalled server cannot
  // hold a request for ever.
  std::chrono::seconds stall_timeout{60};
  // Limit on the whole request, head and body; none when unset.
  std::optional<std::chrono::seconds> total_timeout;
  // Consulted before each redirect; when unset, a redirect answer is the response.
  RedirectPolicy redirects;
  // Asked at least once a second while a request runs; true ends it with an error at once
  // (the application is shutting down). Unset: never.
  std::function<bool()> cancelled;
};

// The response of http_get once its head has arrived; the body is read with next_chunk.
// Owns the transfer; dropping it closes the connection.
class HttpResponse {
 public:
  struct Transfer;
  explicit HttpResponse(std::unique_ptr<Transfer> transfer);
  HttpResponse(HttpResponse&&) noexcept;
  HttpResponse& operator=(HttpResponse&&) noexcept;
  ~HttpResponse();

  long status() const;
  // The Content-Length the server declared, if any.
  std::optional<std::uint64_t> declared_length() const;
  // Replaces `chunk` with the next piece of the body; an empty chunk means the body ended.
  // Fails with the client's text when the transfer breaks or stalls.
  base::Status next_chunk(std::string& chunk);

 private:
  std::unique_ptr<Transfer> t_;
};

// Sends a GET for `url` and waits for the head of the final response (after the redirects
// the policy lets through). Any status is a response; failures to reach the server, TLS
// refusals and refused redirects are errors, their causes joined by ": ".
base::Result<HttpResponse> http_get(const std::string& url, const HttpSettings& settings);

// POSTs `body` to `url` with the given content type and answers the status; the response
// body is discarded. Redirects are not followed.
base::Result<long> http_post(const std::string& url, std::string_view content_type, std::string_view body,
                             const HttpSettings& settings);

}  // namespace app
