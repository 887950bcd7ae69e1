#include "vizavev/formats/dtbook.h"


#include <algorithm>
#include <array>
#include <string_view>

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

void append_attribute_value(std::string& out, std::string_view value) {
  for (char c : escape_xml_text(value)) {
    if (c == '"') {
      out += "&quot;";
    } else {
      out += c;
    }
  }
}

// Appends the conversion of `el` and everything below it. Entity references that the
// parser could not expand (undeclared in a document whose DTD is never loaded) are
// dropped like comments: writing them would make the XHTML ill-formed.
void dtbook_element_to_xhtml(const xml::Element& el, std::string& out, unsigned depth) {
  const std::string_view name = el.local_name();
  if (is_level(name)) ++depth;
  const std::string_view tag = xhtml_name(el, depth);
  if (tag.empty()) return;
  out += '<';
  out += tag;
  for (std::string_view attr : {"id", "src", "alt", "href", "colspan", "rowspan", "lang"}) {
    if (auto value = el.attr(attr)) {
      out += ' ';
      out += attr;
      out += "=\"";
      append_attribute_value(out, *value);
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
    return;
  }
  out += '>';
  for (auto child = el.first_node(); child; child = child->next()) {
    if (child->is_text()) {
      out += escape_xml_text(child->text());
    } else if (child->is_element()) {
      dtbook_element_to_xhtml(child->element(), out, depth);
    }
  }
  out += "</";
  out += tag;
  out += '>';
}

}  // namespace

std::string escape_xml_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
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
        out += c;
    }
  }
  return out;
}

base::Result<std::string> dtbook_to_xhtml(std::string dtbook, std::string_view name, std::string_view title,
                                          base::OpenAccount& account) {
  const size_t size = dtbook.size();
  auto doc = xml::Document::parse(std::move(dtbook), name, account);
  if (!doc.ok()) return base::err("dtbook 파싱 실패: " + doc.error());
  const std::optional<xml::Element> book = doc->first("book");
  if (!book) return base::err("dtbook에 book 요소 없음");
  // About as long as the DTBook: room for that is taken first, and what it grew past that
  // once it is written.
  base::Held held(account);
  std::string out;
  if (!base::make_room(out, size + title.size() + 256, held)) {
    return base::check_document_size(name, size, account.left()).take_error();
  }
  out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>";
  out += escape_xml_text(title);
  out += "</title></head>";
  dtbook_element_to_xhtml(*book, out, 0);
  out += "</html>";
  if (out.capacity() > held.bytes() && !held.grow(out.capacity() - held.bytes())) {
    return base::check_document_size(name, out.size(), held.bytes() + account.left()).take_error();
  }
  held.keep();
  return out;
}

}  // namespace vizavev::formats
