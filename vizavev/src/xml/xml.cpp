#include "xml/xml.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "base/text.h"

namespace vizavev::xml {
namespace {

// Nesting deeper than this is refused, as a strict parser does without its "huge" option,
// so that the recursive walks of the readers stay shallow.
constexpr int kMaxDepth = 257;
// More references to entities that only an external DTD could declare than this are
// refused, as a strict parser refuses them; each one is a node of the tree.
constexpr int kMaxUndeclaredReferences = 10'000;

std::string_view local_part(const char* name) {
  const char* colon = std::strchr(name, ':');
  return colon ? std::string_view(colon + 1) : std::string_view(name);
}

// Namespace declarations are no attributes of the element they sit on.
bool is_namespace_declaration(std::string_view name) { return name == "xmlns" || name.starts_with("xmlns:"); }

bool is_xml_char(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// The first character XML forbids (C0 controls other than tab and line ends, U+FFFE,
// U+FFFF) in valid UTF-8 text, or npos.
size_t find_forbidden_char(std::string_view text) {
  static constexpr auto kSuspect = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = c != '\t' && c != '\n' && c != '\r';
    t[0xEF] = true;
    return t;
  }();
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size(); ++i) {
    if (!kSuspect[p[i]]) continue;
    if (p[i] != 0xEF) return i;
    if (i + 2 < text.size() && p[i + 1] == 0xBF && (p[i + 2] & 0xFE) == 0xBE) return i;
  }
  return std::string_view::npos;
}

void append_utf8(char*& out, uint32_t c) {
  if (c < 0x80) {
    *out++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *out++ = static_cast<char>(0xC0 | c >> 6);
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out++ = static_cast<char>(0xE0 | c >> 12);
    *out++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | c >> 18);
    *out++ = static_cast<char>(0x80 | (c >> 12 & 0x3F));
    *out++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  }
}

// What one reference starting at "&" stands for.
struct Reference {
  enum Kind { kMalformed, kCharacter, kUndeclared } kind = kMalformed;
  uint32_t character = 0;
  size_t length = 0;  // from "&" through ";"
};

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
         c == '-' || c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

Reference read_reference(std::string_view text) {
  Reference r;
  const size_t semicolon = text.find(';');
  if (semicolon == std::string_view::npos || semicolon < 2) return r;
  const std::string_view body = text.substr(1, semicolon - 1);
  r.length = semicolon + 1;
  if (body[0] == '#') {
    const bool hex = body.size() > 1 && body[1] == 'x';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty()) return r;
    uint32_t value = 0;
    for (char c : digits) {
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return r;
      value = value * (hex ? 16 : 10) + static_cast<uint32_t>(d);
      if (value > 0x10FFFF) return r;
    }
    if (!is_xml_char(value)) return r;
    r.kind = Reference::kCharacter;
    r.character = value;
    return r;
  }
  for (char c : body) {
    if (!is_name_char(c)) return r;
  }
  if (body[0] == '-' || body[0] == '.' || (body[0] >= '0' && body[0] <= '9')) return r;
  static constexpr std::pair<std::string_view, char> kPredefined[] = {
      {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"apos", '\''}, {"quot", '"'}};
  for (const auto& [name, c] : kPredefined) {
    if (body == name) {
      r.kind = Reference::kCharacter;
      r.character = static_cast<unsigned char>(c);
      return r;
    }
  }
  r.kind = Reference::kUndeclared;
  return r;
}

// Checks the tree pugixml built against the rules a strict parser applies and expands
// the references in texts and attribute values, in place (the result is never longer).
class Checker {
 public:
  // `text` is the whole document: what it lacks (references, "]]>") is not looked for
  // node by node.
  Checker(std::string_view text, bool external_dtd)
      : external_dtd_(external_dtd),
        references_(text.find('&') != std::string_view::npos),
        cdata_ends_(text.find("]]>") != std::string_view::npos) {}

  base::Status check(pugi::xml_document& doc) {
    int elements = 0;
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
      if (n.type() == pugi::node_element) ++elements;
      if (n.type() == pugi::node_comment) TRY(check_comment(n));
      if (n.type() == pugi::node_cdata ||
          (n.type() == pugi::node_pcdata &&
           std::string_view(n.value()).find_first_not_of(" \t\r\n") != std::string_view::npos)) {
        return base::err("Start tag expected, '<' not found");
      }
    }
    if (elements == 0) return base::err("no root element");
    if (elements > 1) return base::err("Extra content at the end of the document");
    // Depth-first, without recursion: depth is bounded only after this pass.
    pugi::xml_node n = doc.document_element();
    const pugi::xml_node root = n;
    int depth = 1;
    while (n) {
      if (n.type() == pugi::node_element) {
        if (depth > kMaxDepth) return base::err("Excessive depth in document: 256");
        TRY(check_attributes(n));
        if (n.first_child()) {
          ++depth;
          n = n.first_child();
          continue;
        }
      } else if (n.type() == pugi::node_pcdata) {
        TRY_ASSIGN(n, check_text(n));
      } else if (n.type() == pugi::node_comment) {
        TRY(check_comment(n));
      }
      while (n != root && !n.next_sibling()) {
        n = n.parent();
        --depth;
      }
      if (n == root) break;
      n = n.next_sibling();
    }
    return {};
  }

 private:
  base::Status check_attributes(pugi::xml_node element) {
    const size_t repeat = first_repeated_attribute(element);
    size_t index = 0;
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute(), ++index) {
      if (index == repeat) return base::err(std::string("Attribute ") + a.name() + " redefined");
      char* value = const_cast<char*>(a.value());
      if (std::strchr(value, '<')) return base::err("Unescaped '<' not allowed in attributes values");
      if (references_ && std::strchr(value, '&')) TRY(expand(value, nullptr));
    }
    return {};
  }

  // The position of the first attribute whose name an earlier one of `element` has, or
  // npos. By sorting, not pairwise: a start tag of a hundred thousand attributes would
  // otherwise take minutes.
  size_t first_repeated_attribute(pugi::xml_node element) {
    names_.clear();
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
      names_.emplace_back(a.name(), names_.size());
    }
    size_t first = std::string_view::npos;
    if (names_.size() < 2) return first;
    std::sort(names_.begin(), names_.end());
    for (size_t i = 1; i < names_.size(); ++i) {
      if (names_[i].first == names_[i - 1].first) first = std::min(first, names_[i].second);
    }
    return first;
  }

  static base::Status check_comment(pugi::xml_node comment) {
    const std::string_view text = comment.value();
    if (text.find("--") != std::string_view::npos || text.ends_with('-')) {
      return base::err("Double hyphen within comment");
    }
    return {};
  }

  // Expands the references of one text node, in place. An undeclared entity (allowed only
  // when an external DTD may declare it) splits the text: a comment stands for each such
  // reference, and the texts between them become text nodes of their own (empty ones left
  // out), built in one pass. Returns the last node that this text now ends with.
  base::Result<pugi::xml_node> check_text(pugi::xml_node text) {
    char* value = const_cast<char*>(text.value());
    if (cdata_ends_ && std::strstr(value, "]]>")) return base::err("Sequence ']]>' not allowed in content");
    if (!references_ || !std::strchr(value, '&')) return text;
    pieces_.clear();
    TRY(expand(value, &pieces_));
    if (pieces_.empty()) return text;
    pugi::xml_node parent = text.parent();
    pugi::xml_node last = text;
    for (const char* piece : pieces_) {
      last = parent.insert_child_after(pugi::node_comment, last);
      if (*piece) {
        last = parent.insert_child_after(pugi::node_pcdata, last);
        last.set_value(piece);
      }
    }
    if (!*value) parent.remove_child(text);
    return last;
  }

  // Expands the references of the NUL-terminated `value` in place (the result is never
  // longer). With `pieces`, an undeclared entity ends the text so far with a terminator
  // where the reference stood, and the text after it starts a new piece, whose start is
  // added to `pieces`; without it such a reference is dropped.
  base::Status expand(char* value, std::vector<const char*>* pieces) {
    char* out = std::strchr(value, '&');
    const char* in = out;
    while (*in) {
      if (*in != '&') {
        *out++ = *in++;
        continue;
      }
      const Reference r = read_reference(in);
      if (r.kind == Reference::kMalformed) return base::err("EntityRef: malformed reference");
      if (r.kind == Reference::kUndeclared) {
        if (!external_dtd_) {
          return base::err("Entity '" + std::string(in + 1, r.length - 2) + "' not defined");
        }
        // A strict parser counts a reference in an attribute value twice.
        undeclared_ += pieces ? 1 : 2;
        if (undeclared_ > kMaxUndeclaredReferences) return base::err("too many undeclared entity references");
        // A reference is at least three bytes long, so the terminator and the next piece
        // never overtake the text still to be read.
        if (pieces) {
          *out++ = '\0';
          pieces->push_back(out);
        }
        in += r.length;
        continue;
      }
      append_utf8(out, r.character);
      in += r.length;
    }
    *out = '\0';
    return {};
  }

  bool external_dtd_;
  bool references_;
  int undeclared_ = 0;
  bool cdata_ends_;
  // Attribute names of the element being checked, with their positions; kept between
  // elements so its storage is reused.
  std::vector<std::pair<std::string_view, size_t>> names_;
  // Where the pieces of the text being split start; reused like `names_`.
  std::vector<const char*> pieces_;
};

// What the document type declaration says: whether it has an internal subset with
// anything in it, and whether it names an external DTD.
struct Doctype {
  bool internal_subset = false;
  bool external = false;
};

Doctype read_doctype(std::string_view text) {
  Doctype d;
  char quote = 0;
  size_t open = std::string_view::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      open = i;
      break;
    }
  }
  const std::string_view head = text.substr(0, open);
  d.external = head.find("PUBLIC") != std::string_view::npos || head.find("SYSTEM") != std::string_view::npos;
  if (open != std::string_view::npos) {
    const size_t close = text.rfind(']');
    const std::string_view subset = text.substr(open + 1, close > open ? close - open - 1 : std::string_view::npos);
    d.internal_subset = subset.find_first_not_of(" \t\r\n") != std::string_view::npos;
  }
  return d;
}

// The text is read as UTF-8 whatever the declaration names, but a name no converter knows
// marks a broken document, as it does for a strict parser.
bool is_known_encoding(const char* name) {
  const std::string lower = base::ascii_lower(name);
  if (lower == "utf-8" || lower == "utf8") return true;
  const iconv_t converter = ::iconv_open("UTF-8", name);
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  ::iconv_close(converter);
  return true;
}

// version="1.x", then optionally encoding="<name>" and standalone="yes" or "no", in this
// order and nothing else.
bool is_valid_declaration(pugi::xml_node declaration) {
  pugi::xml_attribute a = declaration.first_attribute();
  const auto all_of = [](std::string_view v, auto&& ok) { return std::all_of(v.begin(), v.end(), ok); };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const std::string_view version = a ? a.value() : "";
  if (!a || std::string_view(a.name()) != "version" || !version.starts_with("1.") || version.size() < 3 ||
      !all_of(version.substr(2), digit)) {
    return false;
  }
  a = a.next_attribute();
  if (a && std::string_view(a.name()) == "encoding") {
    const char* const encoding = a.value();
    const std::string_view name = encoding;
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (name.empty() || !letter(name[0]) ||
        !all_of(name, [&](char c) { return letter(c) || digit(c) || c == '.' || c == '_' || c == '-'; }) ||
        !is_known_encoding(encoding)) {
      return false;
    }
    a = a.next_attribute();
  }
  if (a && std::string_view(a.name()) == "standalone") {
    if (std::string_view(a.value()) != "yes" && std::string_view(a.value()) != "no") return false;
    a = a.next_attribute();
  }
  return !a;
}

std::string line_of(std::string_view text, ptrdiff_t offset) {
  const auto end = text.begin() + std::min<ptrdiff_t>(std::max<ptrdiff_t>(offset, 0), std::ssize(text));
  return std::to_string(std::count(text.begin(), end, '\n') + 1);
}

}  // namespace

Element Node::element() const { return Element(node_); }

std::optional<Node> Node::next() const {
  pugi::xml_node n = node_.next_sibling();
  return n ? std::optional<Node>(Node(n)) : std::nullopt;
}

std::string_view Element::local_name() const { return local_part(node_.name()); }

std::string_view Element::namespace_uri() const {
  const std::string_view name = node_.name();
  const size_t colon = name.find(':');
  const std::string declaration = colon == std::string_view::npos ? std::string("xmlns")
                                                                  : "xmlns:" + std::string(name.substr(0, colon));
  for (pugi::xml_node n = node_; n.type() == pugi::node_element; n = n.parent()) {
    if (pugi::xml_attribute a = n.attribute(declaration.c_str())) return a.value();
  }
  return {};
}

std::optional<std::string> Element::attr(std::string_view local) const {
  for (pugi::xml_attribute a = node_.first_attribute(); a; a = a.next_attribute()) {
    if (local_part(a.name()) == local && !is_namespace_declaration(a.name())) return std::string(a.value());
  }
  return std::nullopt;
}

std::vector<Element> Element::children() const {
  std::vector<Element> out;
  for (pugi::xml_node n = node_.first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_element) out.emplace_back(n);
  }
  return out;
}

std::optional<Element> Element::first_child(std::string_view local) const {
  for (pugi::xml_node n = node_.first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_element && local_part(n.name()) == local) return Element(n);
  }
  return std::nullopt;
}

namespace {

// Calls `f` with each element below `top`, in document order, until it returns true.
template <class F>
void each_descendant(pugi::xml_node top, F&& f) {
  pugi::xml_node n = top.first_child();
  while (n && n != top) {
    if (n.type() == pugi::node_element) {
      if (f(n)) return;
      if (n.first_child()) {
        n = n.first_child();
        continue;
      }
    }
    while (n != top && !n.next_sibling()) n = n.parent();
    if (n == top) break;
    n = n.next_sibling();
  }
}

}  // namespace

std::vector<Element> Element::descendants(std::string_view local) const {
  std::vector<Element> out;
  each_descendant(node_, [&](pugi::xml_node n) {
    if (local_part(n.name()) == local) out.emplace_back(n);
    return false;
  });
  return out;
}

std::optional<Element> Element::first_descendant(std::string_view local) const {
  std::optional<Element> found;
  each_descendant(node_, [&](pugi::xml_node n) {
    if (local_part(n.name()) != local) return false;
    found = Element(n);
    return true;
  });
  return found;
}

std::optional<Node> Element::first_node() const {
  pugi::xml_node n = node_.first_child();
  return n ? std::optional<Node>(Node(n)) : std::nullopt;
}

std::string Element::all_text() const {
  std::string out;
  pugi::xml_node n = node_.first_child();
  while (n && n != node_) {
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) out += n.value();
    if (n.type() == pugi::node_element && n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n != node_ && !n.next_sibling()) n = n.parent();
    if (n == node_) break;
    n = n.next_sibling();
  }
  return out;
}

std::optional<std::string> Element::leading_text() const {
  std::optional<std::string> text;
  for (pugi::xml_node n = node_.first_child(); n; n = n.next_sibling()) {
    if (n.type() != pugi::node_pcdata && n.type() != pugi::node_cdata) break;
    if (!text) text.emplace();
    text->append(n.value());
  }
  return text;
}

base::Result<Document> Document::parse(std::string_view bytes) {
  // Valid UTF-8, the usual case, is copied as it is; anything else is repaired first.
  std::string repaired;
  if (!base::is_valid_utf8(bytes)) {
    repaired = base::lossy_utf8(bytes);
    bytes = repaired;
  }
  if (size_t at = find_forbidden_char(bytes); at != std::string_view::npos) {
    return base::err("invalid character in document at line " + line_of(bytes, static_cast<ptrdiff_t>(at)));
  }
  std::string_view body = bytes;
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);

  Document doc;
  doc.text_ = std::make_unique_for_overwrite<char[]>(bytes.size() + 1);
  std::memcpy(doc.text_.get(), bytes.data(), bytes.size());
  doc.doc_ = std::make_unique<pugi::xml_document>();
  // No escapes: references are expanded by the checker, which must see them as written. As
  // a fragment, text outside the root stays in the tree, where the checker finds it.
  constexpr unsigned kOptions = pugi::parse_cdata | pugi::parse_wconv_attribute | pugi::parse_eol |
                                pugi::parse_ws_pcdata | pugi::parse_comments | pugi::parse_pi | pugi::parse_doctype |
                                pugi::parse_declaration | pugi::parse_fragment;
  const pugi::xml_parse_result parsed =
      doc.doc_->load_buffer_inplace(doc.text_.get(), bytes.size(), kOptions, pugi::encoding_utf8);
  if (!parsed) return base::err(std::string(parsed.description()) + " at line " + line_of(bytes, parsed.offset));

  Doctype doctype;
  for (pugi::xml_node n = doc.doc_->first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_declaration && n != doc.doc_->first_child()) {
      return base::err("XML declaration allowed only at the start of the document");
    }
    if (n.type() == pugi::node_declaration && !body.starts_with("<?xml")) {
      return base::err("XML declaration allowed only at the start of the document");
    }
    if (n.type() == pugi::node_declaration && !is_valid_declaration(n)) return base::err("malformed XML declaration");
    if (n.type() == pugi::node_doctype) doctype = read_doctype(n.value());
  }
  // An internal subset can declare entities (billion laughs, external entities): refuse.
  if (doctype.internal_subset) return base::err("XML with DTD detected");
  TRY(Checker(bytes, doctype.external).check(*doc.doc_));
  return doc;
}

Element Document::root() const { return Element(doc_->document_element()); }

std::optional<Element> Document::first(std::string_view local) const {
  Element r = root();
  if (r.local_name() == local) return r;
  return r.first_descendant(local);
}

std::vector<Element> Document::all(std::string_view local) const {
  Element r = root();
  std::vector<Element> out;
  if (r.local_name() == local) out.push_back(r);
  std::vector<Element> below = r.descendants(local);
  out.insert(out.end(), below.begin(), below.end());
  return out;
}

}  // namespace vizavev::xml
