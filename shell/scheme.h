// One request to a custom URI scheme ("epub", "app") and its answer. The GTK shell turns
// WebKit's scheme requests into these; the headless shell lets tests build them directly.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

struct Header {
  std::string name;
  std::string value;
};

struct SchemeRequest {
  std::string method = "GET";
  std::string uri;  // the whole URI, e.g. "epub://localhost/<token>/manifest.json"
  std::vector<Header> headers;
  std::string body;

  // The first header named `name` (ASCII case-insensitive), if any.
  std::optional<std::string> header(std::string_view name) const;
  // The URI's path as the URL parser gives it: still percent-encoded, dot segments
  // resolved, without query or fragment; "/" when it is empty, opaque ("epub:x") or the
  // URI does not parse.
  std::string path() const;
};

struct SchemeResponse {
  int status = 200;
  std::vector<Header> headers;  // in the order they are sent
  std::string body;
};

}  // namespace shell
