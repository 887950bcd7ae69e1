/*
 * Decides which URLs the main window's web view may load. PageOrigins::parse turns a separated
 * list into origin strings. is_navigation_allowed admits fixed schemes and the local hosts
 * outright, and passes other http(s) URLs to is_page_origin_allowed, which compares the URL's
 * origin with the list. navigation_filter wraps both for the shell and logs each refusal.
 */
#include "startup/navigation.h"

#include <cstdlib>

#include "shell/context.h"
#include "base/log.h"
#include "base/text.h"

namespace app {

PageOrigins PageOrigins::parse(std::string_view text) {
  PageOrigins origins;
  size_t pos = 0;
  // The "<=" lets the last entry be read, whether it follows a separator or the text has none; an
  // empty entry between adjacent separators fails to parse and is skipped. For example, "a, b"
  // yields a, then an empty entry, then b.
  while (pos <= text.size()) {
    size_t end = text.find_first_of(", \n", pos);
    if (end == std::string_view::npos) end = text.size();
    if (auto url = base::url::Url::parse(base::trim_ws(text.substr(pos, end - pos)))) {
      origins.listed.push_back(url->origin());
    }
    pos = end + 1;
  }
  return origins;
}

PageOrigins PageOrigins::from_environment() {
  const char* env = std::getenv("PAGE_ORIGINS");
  // An unset or non-UTF-8 value parses as the empty text, which gives no origins.
  return parse(env && base::is_valid_utf8(env) ? env : "");
}

bool is_navigation_allowed(const base::url::Url& url, const PageOrigins& origins) {
  const std::string& scheme = url.scheme();
  if (scheme == "epub" || scheme == "blob" || scheme == "data" || scheme == "about" ||
      scheme == shell::kAssetScheme) {
    return true;
  }
  // Any other scheme, such as file, is refused here.
  if (scheme != "http" && scheme != "https") return false;
  const std::string asset_host = std::string(shell::kAssetScheme) + ".localhost";
  // These two local hosts are admitted on http and https without consulting the list.
  if (url.host() && (*url.host() == "epub.localhost" || *url.host() == asset_host)) return true;
  return is_page_origin_allowed(url.href(), origins);
}

bool is_page_origin_allowed(std::string_view text, const PageOrigins& origins) {
  auto url = base::url::Url::parse(text);
  if (!url || (url->scheme() != "http" && url->scheme() != "https")) return false;
  // Compared as serialised origins, so a URL's path is ignored and only scheme, host and port must
  // match a listed entry.
  const std::string origin = url->origin();
  for (const std::string& listed : origins.listed) {
    if (listed == origin) return true;
  }
  return false;
}

bool navigation_filter(std::string_view text, const PageOrigins& origins) {
  auto url = base::url::Url::parse(text);
  // An unparsable URL is refused and logged like any other refusal.
  bool allowed = url && is_navigation_allowed(*url, origins);
  if (!allowed) base::log::warn("app_lib", "이동 거부(허용 목록 밖): {}", text);
  return allowed;
}

}  // namespace app
