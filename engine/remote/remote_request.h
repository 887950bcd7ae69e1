// The remote-archive request: where a ZIP package lies on an HTTP server and how to ask
// for it. As text it is a JSON object {"url", "method", "headers", "body"}.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vro {

struct RemoteRequest {
  // A plain GET of `url`.
  explicit RemoteRequest(std::string url = {}) : url(std::move(url)) {}

  std::string url;
  // "GET", "POST", or any other verb, sent as a custom method.
  std::string method = "GET";
  // Sent with every request whose method is not "GET".
  std::string body;
  // "Name: value" lines, ascending by name.
  std::vector<std::string> header_lines;
};

// Reads a request text. Members take their defaults when missing; other members are
// ignored. Throws StrException "invalid json format input parameter" for text that is no
// JSON, "invalid empty url input parameter" without a url, and "invalid method input
// parameter" or "invalid headers input parameter" for a method, header name or value
// holding a CR, LF or NUL, which would add lines of its own to the request; a member of
// the wrong kind (an array where a text belongs, "headers" not an object) throws
// jsoncpp's exception.
RemoteRequest ParseRemoteRequest(const std::string& text);

}  // namespace vro
