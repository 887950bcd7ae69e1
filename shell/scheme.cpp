#include "shell/scheme.h"

#include <strings.h>

namespace shell {

std::optional<std::string> SchemeRequest::header(std::string_view name) const {
  for (const Header& h : headers) {
    if (h.name.size() == name.size() && strncasecmp(h.name.data(), name.data(), name.size()) == 0) return h.value;
  }
  return std::nullopt;
}

}  // namespace shell
