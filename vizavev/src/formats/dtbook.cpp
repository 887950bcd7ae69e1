#include "vizavev/formats/dtbook.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "base/book_limits.h"
#include "vizavev/xml/xml.h"

namespace vizavev::formats {
namespace {

bool is_level(std::string_view name) { return name.size() >= 5 && name.starts_with("level"); }

// The XHTML element each DTBook element becomes, "" for elements left out with their
// content; levels, headings and lists are decided by where or what they are, and any
// other element becomes a div. Sorted by DTBook name and searched by halves: every element
// of a document of millions asks.
constexpr std::pair<std::string_view, std::string_view> kTags[] = {
    {"a", "a"},
    {"abbr", "abbr"},
    {"acronym", "acronym"},
    {"annoref", "a"},
    {"annotation", "aside"},
    {"bdo", "bdo"},
    {"blockquote", "blockquote"},
    {"bodymatter", "section"},
    {"book", "body"},
    {"br", "br"},
    {"byline", "p"},
    {"caption", "figcaption"},
    {"cite", "cite"},
    {"code", "code"},
    {"col", "col"},
    {"colgroup", "colgroup"},
    {"covertitle", "p"},
    {"dateline", "p"},
    {"dd", "dd"},
    {"dfn", "dfn"},
    {"div", "div"},
    {"dl", "dl"},
    {"docauthor", "p"},
    {"doctitle", "h1"},
    {"dt", "dt"},
    {"em", "em"},
    {"frontmatter", "section"},
    {"h1", "h1"},
    {"h2", "h2"},
    {"h3", "h3"},
    {"h4", "h4"},
    {"h5", "h5"},
    {"h6", "h6"},
    {"head", ""},
    {"hr", "hr"},
    {"img", "img"},
    {"imggroup", "figure"},
    {"kbd", "kbd"},
    {"li", "li"},
    {"lic", "span"},
    {"line", "p"},
    {"linenum", "span"},
    {"meta", ""},
    {"note", "aside"},
    {"noteref", "a"},
    {"ol", "ol"},
    {"p", "p"},
    {"pagenum", "span"},
    {"pre", "pre"},
    {"prodnote", "aside"},
    {"q", "q"},
    {"rearmatter", "section"},
    {"samp", "samp"},
    {"sent", "span"},
    {"sidebar", "aside"},
    {"span", "span"},
    {"strong", "strong"},
    {"sub", "sub"},
    {"sup", "sup"},
    {"table", "table"},
    {"tbody", "tbody"},
    {"td", "td"},
    {"tfoot", "tfoot"},
    {"th", "th"},
    {"thead", "thead"},
    {"tr", "tr"},
    {"ul", "ul"},
    {"w", "span"},
};
static_assert(std::ranges::is_sorted(kTags, {}, &std::pair<std::string_view, std::string_view>::first));

// The attributes the XHTML keeps, in the order it writes them.
constexpr std::array<std::string_view, 7> kKept = {"id", "src", "alt", "href", "colspan", "rowspan", "lang"};

// The XHTML element the DTBook element `el`, named `name`, becomes at level `depth`.
std::string_view xhtml_name(const xml::Element& el, std::string_view name, unsigned depth) {
  static const std::array<std::string_view, 6> headings = {"h1", "h2", "h3", "h4", "h5", "h6"};
  if (is_level(name)) return "section";
  if (name == "hd" || name == "bridgehead") return headings[std::clamp(depth, 1u, 6u) - 1];
  if (name == "list") return el.attr("type") == "ol" ? "ol" : "ul";
  const auto* tag = std::ranges::lower_bound(kTags, name, {}, &std::pair<std::string_view, std::string_view>::first);
  return tag != std::end(kTags) && tag->first == name ? tag->second : "div";
}

// The XHTML as it is written: a text no longer than `limit`, its buffer taken from
// `held`'s account before it grows (the new one beside the old). The first piece that
// does not fit is dropped, and every piece after it; refusal() says why, naming `name`.
class Xhtml {
 public:
  Xhtml(uint64_t limit, std::string_view name, base::Held& held) : limit_(limit), name_(name), held_(held) {}

  // The usual piece fits the buffer and the limit, and goes in here.
  void append(std::string_view piece) {
    if (text_.capacity() - text_.size() >= piece.size() && text_.size() + piece.size() <= limit_ && whole()) {
      text_.append(piece);
    } else {
      grow_and_append(piece);
    }
  }
  void append(char c) { append(std::string_view(&c, 1)); }
  // Whether every piece so far went in.
  bool whole() const { return refusal_.ok(); }
  base::Status& refusal() { return refusal_; }
  std::string& text() { return text_; }

 private:
  void grow_and_append(std::string_view piece);

  uint64_t limit_;
  std::string_view name_;
  base::Held& held_;
  std::string text_;
  base::Status refusal_;
};

void Xhtml::grow_and_append(std::string_view piece) {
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
  const std::string_view tag = xhtml_name(el, name, depth);
  if (tag.empty()) return true;
  out.append('<');
  out.append(tag);
  std::array<std::optional<std::string_view>, kKept.size()> values;
  el.attrs(kKept, values);
  for (size_t i = 0; i < kKept.size(); ++i) {
    if (values[i]) {
      out.append(' ');
      out.append(kKept[i]);
      out.append("=\"");
      if (!append_escaped(out, *values[i], true)) return false;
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

base::Result<std::string> dtbook_to_xhtml(xml::MeasuredText dtbook, std::string_view name, std::string_view title,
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
