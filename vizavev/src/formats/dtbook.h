// DTBook (the text vocabulary of DAISY 3 books) to XHTML that the reading page can show.
#pragma once

#include <string>
#include <string_view>

#include "base/open_account.h"
#include "base/result.h"
#include "vizavev/xml/tree_size.h"

namespace vizavev::formats {

// Converts a DTBook document (decoded text; `name` its archive path, which a refusal of
// its tree names) into a standalone XHTML document whose <title> is `title`. Each DTBook
// element maps to an XHTML element by a fixed table; an element whose name changes gets
// class "dtb-<dtbook name>"; only id, src, alt, href, colspan, rowspan and lang are kept.
// The document is parsed in `account`, the open's, and the XHTML is taken from it as it
// is written and stays held there. Fails with "dtbook 파싱 실패: <reason>" when the text
// does not parse, with "dtbook에 book 요소 없음" when it has no book element, and, as soon
// as the XHTML passes what it may take, with the refusal of base::check_document_size
// naming `name`, past the document ceiling or past what the account has left for it: the
// markup of one document may be written several times as long.
base::Result<std::string> dtbook_to_xhtml(xml::MeasuredText dtbook, std::string_view name, std::string_view title,
                                          base::OpenAccount& account);

// "&" -> "&amp;", "<" -> "&lt;", ">" -> "&gt;"; quotes are left alone.
std::string escape_xml_text(std::string_view text);

}  // namespace vizavev::formats
