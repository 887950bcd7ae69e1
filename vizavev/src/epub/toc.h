// Table of contents from an EPUB 3 navigation document or an NCX (EPUB 2, DAISY 3).
//
// A toc entry is a JSON object {"children"?, "href"?, "title"}: "title" always (possibly
// empty), "href" when the source element links somewhere, "children" only when non-empty;
// an entry with neither href nor children is never made. Hrefs are resolved against
// `base`, the folder of the navigation document or NCX (publication::dir_of): the path part is
// joined with publication::join_normalize and the fragment kept as written; an href that is
// empty or starts with "#" stays as it is.
//
// The entries are written straight into the manifest's text. The document is parsed from
// `text` (which it keeps) in `account`, the open's; one that does not parse (`name`, its
// archive path, is the one a refusal of its tree names) gives no toc, silently.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/open_account.h"
#include "vizavev/epub/opf_items.h"
#include "vizavev/xml/tree_size.h"

namespace vizavev::epub {

// Writes the array of entries of the navigation document's toc nav (the first nav whose
// "type" attribute, any prefix, is exactly "toc", else the first nav), built from its
// first ol and the first nested ol of each li, and says so; writes nothing and gives false
// when there is no nav, no ol, or no entry.
bool write_nav_toc(base::JsonWriter& out, xml::MeasuredText text, std::string_view name, std::string_view base,
                   base::OpenAccount& account);

// The same for the navPoint elements of the first navMap, nested navPoints as children.
bool write_ncx_toc(base::JsonWriter& out, xml::MeasuredText text, std::string_view name, std::string_view base,
                   base::OpenAccount& account);

// The NCX to read: `spine_toc_href` (the href of the item the spine's "toc" attribute
// names) when present, else the href of the first item, in document order, of media type
// "application/x-dtbncx+xml"; nothing when neither exists.
std::optional<std::string> find_ncx_href(const std::optional<std::string>& spine_toc_href, const OpfItems& items);

}  // namespace vizavev::epub
