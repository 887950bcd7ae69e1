// Which addresses the main window's web view may show: the page's own schemes, the local
// epub and asset hosts, and http(s) sites whose origin is listed in "PAGE_ORIGINS"; and
// where a link followed may lead.
#pragma once

#include <string_view>

#include "base/url.h"
#include "shell/shell.h"

namespace app {

// The fixed allow list by scheme and host; other http(s) URLs go to is_page_origin_allowed.
bool is_navigation_allowed(const base::url::Url& url);

// An http(s) URL whose origin is one of those listed in the environment value
// "PAGE_ORIGINS", read anew on every call, so a change takes effect on the next
// navigation. Origins are separated by commas, spaces or line feeds; each entry is parsed
// as a URL, so paths, case and default ports make no difference, and entries that are not
// URLs are dropped. Unset or not valid Unicode lists none.
bool is_page_origin_allowed(std::string_view url);

// Whether a link followed or a form submitted may lead to `url`: never to a book's own
// document ("epub:") nor to one written into a link ("data:"). The page shows a book's
// documents only once it has sanitized them and takes every link of a chapter itself; this
// holds where it does not (a chapter whose listeners are not in place yet).
bool is_followed_link_allowed(const base::url::Url& url);

// The main window's navigation filter: parses the URL, decides by both rules above, and logs
// every refusal.
bool navigation_filter(const shell::Navigation& navigation);

}  // namespace app
