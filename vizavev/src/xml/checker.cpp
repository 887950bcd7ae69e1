#include "vizavev/xml/checker.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "vizavev/xml/names.h"
#include "vizavev/xml/xml.h"

namespace vizavev::xml {
namespace {

// More references to entities that only an external DTD could declare than this are
// refused, as a strict parser refuses them; each one is a node of the tree.
constexpr int kMaxUndeclaredReferences = 10'000;
// Start tags with more attributes than this have their names sorted to find a repeat.
constexpr size_t kMaxPairwise = 16;

bool is_xml_char(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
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

// Reads the reference that `text` starts with (at its "&") and no further: up to its ";",
// or to the next "&" or the end of the text, which show it malformed. Each reference thus
// costs its own length, however long the text after it.
Reference read_reference(std::string_view text) {
  Reference r;
  size_t semicolon = 1;
  while (semicolon < text.size() && text[semicolon] != ';' && text[semicolon] != '&') ++semicolon;
  if (semicolon == text.size() || text[semicolon] != ';' || semicolon < 2) return r;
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
  if (!is_xml_name(body)) return r;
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
      if (n.type() == pugi::node_pi) TRY(check_pi(n));
      if (n.type() == pugi::node_cdata ||
          (n.type() == pugi::node_pcdata &&
           std::string_view(n.value()).find_first_not_of(" \t\r\n") != std::string_view::npos)) {
        return base::err("Start tag expected, '<' not found");
      }
    }
    if (elements == 0) return base::err("no root element");
    if (elements > 1) return base::err("Extra content at the end of the document");
    // Depth-first, without recursion: depth is bounded only after this pass. Every accessor
    // of pugixml is a call into the library, so each step asks for as little as it can.
    const pugi::xml_node root = doc.document_element();
    pugi::xml_node n = root;
    int depth = 1;
    for (;;) {
      switch (n.type()) {
        case pugi::node_element: {
          if (depth > kMaxElementDepth) return base::err("Excessive depth in document: 256");
          if (!is_qualified_name(n.name())) return base::err(std::string("invalid element name ") + n.name());
          TRY(check_attributes(n));
          if (const pugi::xml_node child = n.first_child()) {
            ++depth;
            n = child;
            continue;
          }
          if (n == root) return {};
          break;
        }
        case pugi::node_pcdata: {
          TRY_ASSIGN(n, check_text(n));
          break;
        }
        case pugi::node_comment: {
          TRY(check_comment(n));
          break;
        }
        case pugi::node_pi: {
          TRY(check_pi(n));
          break;
        }
        default:
          break;
      }
      pugi::xml_node next = n.next_sibling();
      while (!next) {
        n = n.parent();
        --depth;
        if (n == root) return {};
        next = n.next_sibling();
      }
      n = next;
    }
  }

 private:
  base::Status check_attributes(pugi::xml_node element) {
    // A name is compared with the earlier ones of a short start tag; a long one has its
    // names sorted once instead, or a start tag of a hundred thousand attributes would
    // take minutes.
    earlier_.clear();
    size_t repeat = std::string_view::npos;
    bool sorted = false;
    size_t index = 0;
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute(), ++index) {
      const char* name = a.name();
      char* value = const_cast<char*>(a.value());
      if (!sorted && !is_ignored_namespace_declaration(name, value)) {
        if (earlier_.size() == kMaxPairwise) {
          repeat = first_repeated_attribute(element);
          sorted = true;
        } else {
          for (const char* earlier : earlier_) {
            if (earlier[0] == name[0] && std::strcmp(earlier, name) == 0) repeat = index;
          }
          earlier_.push_back(name);
        }
      }
      if (index == repeat) return base::err(std::string("Attribute ") + name + " redefined");
      if (!is_qualified_name(name)) return base::err(std::string("invalid attribute name ") + name);
      if (std::strchr(value, '<')) return base::err("Unescaped '<' not allowed in attributes values");
      if (references_ && std::strchr(value, '&')) TRY(expand(value, nullptr));
    }
    return {};
  }

  // The position of the first attribute whose name an earlier one of `element` has, or
  // npos, found by sorting the names.
  size_t first_repeated_attribute(pugi::xml_node element) {
    sorted_.clear();
    size_t index = 0;
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute(), ++index) {
      if (!is_ignored_namespace_declaration(a.name(), a.value())) sorted_.emplace_back(a.name(), index);
    }
    std::sort(sorted_.begin(), sorted_.end());
    size_t first = std::string_view::npos;
    for (size_t i = 1; i < sorted_.size(); ++i) {
      if (sorted_[i].first == sorted_[i - 1].first) first = std::min(first, sorted_[i].second);
    }
    return first;
  }

  static base::Status check_pi(pugi::xml_node pi) {
    if (!is_xml_name(pi.name())) return base::err(std::string("invalid processing instruction target ") + pi.name());
    return {};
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
    const char* const end = out + std::strlen(out);
    while (in != end) {
      // The text up to the next reference moves down as one run.
      const char* amp = static_cast<const char*>(std::memchr(in, '&', static_cast<size_t>(end - in)));
      const char* run_end = amp ? amp : end;
      std::memmove(out, in, static_cast<size_t>(run_end - in));
      out += run_end - in;
      in = run_end;
      if (!amp) break;
      const Reference r = read_reference(std::string_view(in, static_cast<size_t>(end - in)));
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
  // The attribute names of the element being checked, in order, while there are few; or
  // all of them with their positions, to be sorted. Kept between elements so that their
  // storage is reused.
  std::vector<const char*> earlier_;
  std::vector<std::pair<std::string_view, size_t>> sorted_;
  // Where the pieces of the text being split start; reused like the names.
  std::vector<const char*> pieces_;
};

}  // namespace

size_t find_forbidden_char(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto forbidden_at = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      if (p[i] < 0x20 && p[i] != '\t' && p[i] != '\n' && p[i] != '\r') return i;
      if (p[i] == 0xEF && i + 2 < text.size() && p[i + 1] == 0xBF && (p[i + 2] & 0xFE) == 0xBE) return i;
    }
    return std::string_view::npos;
  };
  // Sixteen bytes at a time: only a block holding a control character other than white
  // space, or the lead byte of U+FFFE and U+FFFF (0xEF, which other characters share),
  // is looked at byte by byte.
  using Block = uint8_t __attribute__((vector_size(16)));
  size_t i = 0;
  for (; i + sizeof(Block) <= text.size(); i += sizeof(Block)) {
    Block b;
    std::memcpy(&b, p + i, sizeof b);
    const auto suspect = ((b < 0x20) & (b != '\t') & (b != '\n') & (b != '\r')) | (b == 0xEF);
    uint64_t lanes[2];
    std::memcpy(lanes, &suspect, sizeof lanes);
    if ((lanes[0] | lanes[1]) == 0) continue;
    if (const size_t at = forbidden_at(i, i + sizeof(Block)); at != std::string_view::npos) return at;
  }
  return forbidden_at(i, text.size());
}

base::Status check_tree(pugi::xml_document& doc, std::string_view text, bool external_dtd) {
  return Checker(text, external_dtd).check(doc);
}

}  // namespace vizavev::xml
