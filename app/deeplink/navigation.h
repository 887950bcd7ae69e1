// Which addresses the main window's web view may show: the page's own schemes, the local
// epub and asset hosts, and http(s) sites whose origin is listed in "PAGE_ORIGINS".
#pragma once

#include <string_view>

#include "base/url.h"

namespace app {

// The fixed allow list by scheme and host; other http(s) URLs go to is_page_origin_allowed.
bool is_navigation_allowed(const base::url::Url& url);

// An http(s) URL whose origin is one of those listed in the environment value
// "PAGE_ORIGINS", read anew on every call, so a change takes effect on the next
// navigation. Origins are separated by commas, spaces or line feeds; each entry is parsed
// as a URL, so paths, case and default ports make no difference, and entries that are not
// URLs are dropped. Unset or not valid Unicode lists none.
bool is_page_origin_allowed(std::string_view url);

// The main window's navigation filter: parses `url`, decides, and logs every refusal.
bool navigation_filter(std::string_view url);

}  // namespace app
