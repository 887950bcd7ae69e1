#include "vizavev/formats/dtbook.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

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

// The XHTML as it is written: a text no longer than `limit`, its buffer taken from
// `held`'s account before it grows (the new one beside the old). The first piece that
// does not fit is dropped, and every piece after it; refusal() says why, naming `name`.
class Xhtml {
 public:
  Xhtml(uint64_t limit, std::string_view name, base::Held& held) : limit_(limit), name_(name), held_(held) {}

  void append(std::string_view piece);
  void append(char c) { append(std::string_view(&c, 1)); }
  // Whether every piece so far went in.
  bool whole() const { return refusal_.ok(); }
  base::Status& refusal() { return refusal_; }
  std::string& text() { return text_; }

 private:
  uint64_t limit_;
  std::string_view name_;
  base::Held& held_;
  std::string text_;
  base::Status refusal_;
};

void Xhtml::append(std::string_view piece) {
  if (!whole()) return;
  const uint64_t size = text_.size() + piece.size();
  if (size > limit_) {
    refusal_ = base::check_document_size(name_, size, limit_);
    return;
  }
  if (!base::make_room(text_, piece.size(), held_)) {
    refusal_ = base::refusal(held_, [this](uint64_t wanted, uint64_t ceiling) {
      return base::check_document_size(name_, wanted, ceiling);
    });
    return;
  }
  text_.append(piece);
}

// Appends `text` with "&", "<" and ">" escaped, and '"' too when `quotes`. Says whether
// `out` still holds all it was given: a quote written six bytes long makes one attribute
// of a document many times its size.
bool append_escaped(Xhtml& out, std::string_view text, bool quotes) {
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
        out.append("&amp;");
        break;
      case '<':
        out.append("&lt;");
        break;
      case '>':
        out.append("&gt;");
        break;
      default:
        out.append("&quot;");
    }
    if (!out.whole()) return false;
  }
  return out.whole();
}

// Appends the conversion of `el` and everything below it; says whether `out` still holds
// all it was given, and stops when not. Entity references that the parser could not
// expand (undeclared in a document whose DTD is never loaded) are dropped like comments:
// writing them would make the XHTML ill-formed.
bool dtbook_element_to_xhtml(const xml::Element& el, Xhtml& out, unsigned depth) {
  const std::string_view name = el.local_name();
  if (is_level(name)) ++depth;
  const std::string_view tag = xhtml_name(el, depth);
  if (tag.empty()) return true;
  out.append('<');
  out.append(tag);
  for (std::string_view attr : {"id", "src", "alt", "href", "colspan", "rowspan", "lang"}) {
    if (auto value = el.attr(attr)) {
      out.append(' ');
      out.append(attr);
      out.append("=\"");
      if (!append_escaped(out, *value, true)) return false;
      out.append('"');
    }
  }
  if (tag != name && name != "book") {
    out.append(" class=\"dtb-");
    out.append(name);
    out.append('"');
  }
  if (tag == "br" || tag == "hr" || tag == "img") {
    out.append("/>");
    return out.whole();
  }
  out.append('>');
  if (!out.whole()) return false;
  for (auto child = el.first_node(); child; child = child->next()) {
    if (child->is_text()) {
      if (!append_escaped(out, child->text(), false)) return false;
    } else if (child->is_element()) {
      if (!dtbook_element_to_xhtml(child->element(), out, depth)) return false;
    }
  }
  out.append("</");
  out.append(tag);
  out.append('>');
  return out.whole();
}

}  // namespace

std::string escape_xml_text(std::string_view text) {
  base::Held unheld;
  Xhtml out(std::numeric_limits<uint64_t>::max(), "", unheld);
  append_escaped(out, text, false);
  return std::move(out.text());
}

base::Result<std::string> dtbook_to_xhtml(std::string dtbook, std::string_view name, std::string_view title,
                                          base::OpenAccount& account) {
  auto doc = xml::Document::parse(std::move(dtbook), name, account);
  if (!doc.ok()) return base::err("dtbook 파싱 실패: " + doc.error());
  const std::optional<xml::Element> book = doc->first("book");
  if (!book) return base::err("dtbook에 book 요소 없음");
  // The XHTML is a document the book serves, held with the tree it comes from: no larger
  // than a document may be, nor than the open has room for. Each step stops once the text
  // passes what it may take.
  base::Held held(account);
  Xhtml out(base::kDocumentCeiling, name, held);
  out.append(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>");
  if (append_escaped(out, title, false)) {
    out.append("</title></head>");
    if (dtbook_element_to_xhtml(*book, out, 0)) out.append("</html>");
  }
  TRY(out.refusal());
  // The open keeps the XHTML: it stays charged to the account.
  held.keep();
  return std::move(out.text());
}

}  // namespace vizavev::formats
