// Table of contents from an EPUB 3 navigation document or an NCX (EPUB 2, DAISY 3).
//
// A toc entry is a JSON object {"title", "href"?, "children"?}: "title" always (possibly
// empty), "href" when the source element links somewhere, "children" only when non-empty;
// an entry with neither href nor children is never made. Hrefs are resolved against
// `base`, the folder of the navigation document or NCX (publication::dir_of): the path part is
// joined with publication::join_normalize and the fragment kept as written; an href that is
// empty or starts with "#" stays as it is.
//
// All functions are pure; a document that does not parse gives nothing, silently.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "epub/opf_items.h"
#include "base/json.h"
#include "xml/xml.h"

namespace vizavev::epub {

// The entries of the navigation document's toc nav (the first nav whose "type" attribute,
// any prefix, is exactly "toc", else the first nav), built from its first ol; nothing
// when there is no nav, no ol, or no entry.
std::optional<base::Json> parse_nav_toc(std::string_view text, std::string_view base);

// The entries of the li children of `ol`, recursing into each li's first nested ol.
base::Json nav_list_items(const xml::Element& ol, std::string_view base);

// The entries of the first navMap; nothing when there is no navMap or no entry.
std::optional<base::Json> parse_ncx(std::string_view text, std::string_view base);

// The entries of the navPoint children of `parent` (a navMap or a navPoint), recursively.
base::Json ncx_nav_points(const xml::Element& parent, std::string_view base);

// The NCX to read: `spine_toc_href` (the href of the item the spine's "toc" attribute
// names) when present, else the href of the first item, in document order, of media type
// "application/x-dtbncx+xml"; nothing when neither exists.
std::optional<std::string> find_ncx_href(const std::optional<std::string>& spine_toc_href, const OpfItems& items);

}  // namespace vizavev::epub
