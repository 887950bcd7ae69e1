#include "shell/scheme.h"

#include <strings.h>

#include "base/url.h"

namespace shell {

std::optional<std::string> SchemeRequest::header(std::string_view name) const {
  for (const Header& h : headers) {
    if (h.name.size() == name.size() && strncasecmp(h.name.data(), name.data(), name.size()) == 0) return h.value;
  }
  return std::nullopt;
}

namespace {

bool is_lower_alpha(char c) { return c >= 'a' && c <= 'z'; }
bool is_alnum(char c) { return is_lower_alpha(c) || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The path of the usual request URI, "<scheme>://<host>/<path>[?...][#...]", taken as it
// stands, without running the URL parser over every request: only for a lower-case scheme
// that is not special (the parser treats "http" and the like, their hosts and backslashes
// apart), a host of letters, digits, "." and "-", and a path of visible ASCII that the
// parser would leave as it is (nothing it percent-encodes, no backslash, no dot segment,
// no encoded dot). Nothing for any other URI, which goes to the parser.
std::optional<std::string_view> plain_path(std::string_view uri) {
  const size_t colon = uri.find("://");
  if (colon == std::string_view::npos || colon == 0 || !is_lower_alpha(uri[0])) return std::nullopt;
  const std::string_view scheme = uri.substr(0, colon);
  for (char c : scheme) {
    if (!is_alnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  for (std::string_view special : {"ftp", "file", "http", "https", "ws", "wss"}) {
    if (scheme == special) return std::nullopt;
  }
  size_t at = colon + 3;
  const size_t host = at;
  while (at < uri.size() && (is_alnum(uri[at]) || uri[at] == '.' || uri[at] == '-')) ++at;
  if (at == host || (at < uri.size() && uri[at] != '/' && uri[at] != '?' && uri[at] != '#')) return std::nullopt;
  const std::string_view path = uri.substr(at, uri.find_first_of("?#", at) - at);
  for (unsigned char c : path) {
    if (c <= ' ' || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '^' || c == '`' || c == '{' || c == '}' ||
        c == '\\') {
      return std::nullopt;
    }
  }
  for (size_t i = 0; i + 2 < path.size(); ++i) {
    if (path[i] == '%' && path[i + 1] == '2' && (path[i + 2] == 'e' || path[i + 2] == 'E')) return std::nullopt;
  }
  for (size_t start = 0; start < path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return std::nullopt;
    start = end + 1;
  }
  return path;
}

}  // namespace

std::string SchemeRequest::path() const {
  if (auto plain = plain_path(uri)) return plain->empty() ? "/" : std::string(*plain);
  const auto url = base::url::Url::parse(uri);
  std::string path = url && !url->has_opaque_path() ? url->path() : "";
  return path.empty() ? "/" : path;
}

}  // namespace shell
