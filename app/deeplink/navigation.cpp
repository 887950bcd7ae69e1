/*
 * Decides where the main window's web view may go. navigation_filter parses the target and applies
 * two checks. is_navigation_allowed accepts fixed local schemes and hosts and otherwise defers to
 * is_page_origin_allowed. That function compares the target's origin with those parsed from the
 * PAGE_ORIGINS environment value. Followed links are also barred from the epub and data schemes.
 */
#include "app/deeplink/navigation.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "shell/context.h"
#include "base/log.h"
#include "base/text.h"

namespace app {

namespace {

// The origins "PAGE_ORIGINS" lists now, in order, as ASCII serialisations.
std::vector<std::string> listed_origins() {
  const char* env = std::getenv("PAGE_ORIGINS");
  const std::string_view text = env && base::is_valid_utf8(env) ? env : "";
  std::vector<std::string> origins;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find_first_of(", \n", pos);
    if (end == std::string_view::npos) end = text.size();
    if (auto url = base::url::Url::parse(base::trim_ws(text.substr(pos, end - pos)))) {
      origins.push_back(url->origin());
    }
    // After the last piece, pos becomes text.size() + 1 and the loop ends; empty text takes one
    // pass and lists nothing.
    pos = end + 1;
  }
  return origins;
}

}  // namespace

bool is_navigation_allowed(const base::url::Url& url) {
  const std::string& scheme = url.scheme();
  if (scheme == "epub" || scheme == "blob" || scheme == "data" || scheme == "about" ||
      scheme == shell::kAssetScheme) {
    return true;
  }
  if (scheme != "http" && scheme != "https") return false;
  const std::string asset_host = std::string(shell::kAssetScheme) + ".localhost";
  // host() is optional. Only the local epub host and the asset scheme's localhost host are
  // accepted here, whatever the port or path.
  if (url.host() && (*url.host() == "epub.localhost" || *url.host() == asset_host)) return true;
  return is_page_origin_allowed(url.href());
}

bool is_page_origin_allowed(std::string_view text) {
  // Listed before the candidate is looked at, on every call.
  const std::vector<std::string> origins = listed_origins();
  auto url = base::url::Url::parse(text);
  if (!url || (url->scheme() != "http" && url->scheme() != "https")) return false;
  const std::string origin = url->origin();
  // Origins are compared as serialized strings, so scheme, host and port must all match.
  for (const std::string& listed : origins) {
    if (listed == origin) return true;
  }
  return false;
}

bool is_followed_link_allowed(const base::url::Url& url) { return url.scheme() != "epub" && url.scheme() != "data"; }

bool navigation_filter(const shell::Navigation& navigation) {
  auto url = base::url::Url::parse(navigation.url);
  if (!url || !is_navigation_allowed(*url)) {
    base::log::warn("app_lib", "이동 거부(허용 목록 밖): {}", navigation.url);
    return false;
  }
  // The followed-link check runs only after the allow list has passed, so a followed link must
  // satisfy both rules.
  if (navigation.followed && !is_followed_link_allowed(*url)) {
    base::log::warn("app_lib", "이동 거부(책 문서로 가는 링크): {}", navigation.url);
    return false;
  }
  return true;
}

}  // namespace app
