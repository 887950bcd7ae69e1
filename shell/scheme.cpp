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

std::string SchemeRequest::path() const {
  const auto url = base::url::Url::parse(uri);
  std::string path = url && !url->has_opaque_path() ? url->path() : "";
  return path.empty() ? "/" : path;
}

}  // namespace shell
