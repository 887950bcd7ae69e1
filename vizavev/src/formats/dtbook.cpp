#include "vizavev/formats/dtbook.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string_view>

#include "base/book_limits.h"
#include "vizavev/xml/xml.h"

namespace vizavev::formats {
namespace {

bool is_level(std::string_view name) { return name.size() >= 5 && name.starts_with("level"); }

bool one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The XHTML element a DTBook element becomes; "" for elements left out with their content.
std::string_view xhtml_name(const xml::Element& el, unsigned depth) {
  static const std::array<std::string_view, 6> headings = {"h1", "h2", "h3", "h4", "h5", "h6"};
  const std::string_view name = el.local_name();
  if (name == "book") return "body";
  if (name == "head" || name == "meta") return "";
  if (one_of(name, {"frontmatter", "bodymatter", "rearmatter"}) || is_level(name)) return "section";
  if (name == "hd" || name == "bridgehead") return headings[std::clamp(depth, 1u, 6u) - 1];
  if (name == "doctitle") return "h1";
  if (one_of(name, {"h1",   "h2",      "h3",  "h4",       "h5",    "h6",    "p",          "q",     "a",
                    "em",   "strong",  "sub", "sup",      "span",  "cite",  "code",       "samp",  "kbd",
                    "abbr", "acronym", "dfn", "bdo",      "pre",   "div",   "blockquote", "ul",    "ol",
                    "li",   "dl",      "dt",  "dd",       "table", "thead", "tbody",      "tfoot", "tr",
                    "td",   "th",      "col", "colgroup", "br",    "hr",    "img"})) {
    return name;
  }
  if (name == "list") return el.attr("type") == "ol" ? "ol" : "ul";
  if (one_of(name, {"w", "lic", "sent", "pagenum", "linenum"})) return "span";
  if (one_of(name, {"line", "byline", "dateline", "docauthor", "covertitle"})) return "p";
  if (one_of(name, {"note", "sidebar", "prodnote", "annotation"})) return "aside";
  if (name == "noteref" || name == "annoref") return "a";
  if (name == "caption") return "figcaption";
  if (name == "imggroup") return "figure";
  return "div";
}

// Appends `text` with "&", "<" and ">" escaped, and '"' too when `quotes`. Says whether
// `out` still holds no more than `limit` bytes: a quote written six bytes long makes one
// attribute of a document many times its size.
bool append_escaped(std::string& out, std::string_view text, bool quotes, uint64_t limit) {
  for (size_t at = 0; at < text.size(); ++at) {
    // The run up to the next character to escape goes in as it is.
    size_t end = at;
    while (end < text.size() && text[end] != '&' && text[end] != '<' && text[end] != '>' &&
           (!quotes || text[end] != '"')) {
      ++end;
    }
    out.append(text.substr(at, end - at));
    if (end == text.size()) break;
    at = end;
    switch (text[at]) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += "&quot;";
    }
    if (out.size() > limit) return false;
  }
  return out.size() <= limit;
}

// Appends the conversion of `el` and everything below it; says whether `out` still holds
// no more than `limit` bytes, and stops when not. Entity references that the parser could
// not expand (undeclared in a document whose DTD is never loaded) are dropped like
// comments: writing them would make the XHTML ill-formed.
bool dtbook_element_to_xhtml(const xml::Element& el, std::string& out, unsigned depth, uint64_t limit) {
  const std::string_view name = el.local_name();
  if (is_level(name)) ++depth;
  const std::string_view tag = xhtml_name(el, depth);
  if (tag.empty()) return true;
  out += '<';
  out += tag;
  for (std::string_view attr : {"id", "src", "alt", "href", "colspan", "rowspan", "lang"}) {
    if (auto value = el.attr(attr)) {
      out += ' ';
      out += attr;
      out += "=\"";
      if (!append_escaped(out, *value, true, limit)) return false;
      out += '"';
    }
  }
  if (tag != name && name != "book") {
    out += " class=\"dtb-";
    out += name;
    out += '"';
  }
  if (tag == "br" || tag == "hr" || tag == "img") {
    out += "/>";
    return out.size() <= limit;
  }
  out += '>';
  if (out.size() > limit) return false;
  for (auto child = el.first_node(); child; child = child->next()) {
    if (child->is_text()) {
      if (!append_escaped(out, child->text(), false, limit)) return false;
    } else if (child->is_element()) {
      if (!dtbook_element_to_xhtml(child->element(), out, depth, limit)) return false;
    }
  }
  out += "</";
  out += tag;
  out += '>';
  return out.size() <= limit;
}

}  // namespace

std::string escape_xml_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text, false, std::numeric_limits<uint64_t>::max());
  return out;
}

base::Result<std::string> dtbook_to_xhtml(std::string_view dtbook, std::string_view name, std::string_view title,
                                          uint64_t limit) {
  auto doc = xml::Document::parse(dtbook, name);
  if (!doc.ok()) return base::err("dtbook 파싱 실패: " + doc.error());
  const std::optional<xml::Element> book = doc->first("book");
  if (!book) return base::err("dtbook에 book 요소 없음");
  std::string out =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>";
  // The XHTML is a document the book serves, held with the tree it comes from: no larger
  // than a document may be. Each step stops once the text passes what it may take, and the
  // text only grows.
  const uint64_t most = std::min(limit, base::kDocumentCeiling);
  if (append_escaped(out, title, false, most)) {
    out += "</title></head>";
    if (dtbook_element_to_xhtml(*book, out, 0, most)) out += "</html>";
  }
  TRY(base::check_document_size(name, out.size()));
  TRY(base::check_book_documents(name, out.size(), limit));
  return out;
}

}  // namespace vizavev::formats
