// Which addresses the main window's web view may show: the page's own schemes, the local
// epub and asset hosts, and http(s) sites whose origin is listed in "PAGE_ORIGINS".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/url.h"

namespace app {

// The sites besides the page's own that the application admits. Read once at start-up
// and kept in the application's managed state, so a running application keeps the list
// it started with.
struct PageOrigins {
  std::vector<std::string> listed;  // ASCII serialisations of origins, in order

  // Origins separated by commas, spaces or line feeds; each entry is parsed as a URL, so
  // paths, case and default ports make no difference, and entries that are not URLs are
  // dropped.
  static PageOrigins parse(std::string_view text);
  // From the environment value "PAGE_ORIGINS"; unset or not valid Unicode lists none.
  static PageOrigins from_environment();
};

// The fixed allow list by scheme and host; other http(s) URLs go to is_page_origin_allowed.
bool is_navigation_allowed(const base::url::Url& url, const PageOrigins& origins);

// An http(s) URL whose origin is one of `origins`.
bool is_page_origin_allowed(std::string_view url, const PageOrigins& origins);

// The main window's navigation filter: parses `url`, decides, and logs every refusal.
bool navigation_filter(std::string_view url, const PageOrigins& origins);

}  // namespace app
