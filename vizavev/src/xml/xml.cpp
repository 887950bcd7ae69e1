#include "vizavev/xml/xml.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "base/book_limits.h"
#include "base/text.h"
#include "vizavev/xml/checker.h"
#include "vizavev/xml/names.h"
#include "vizavev/xml/prolog.h"

namespace vizavev::xml {
namespace {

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

bool Element::named(std::string_view local) const { return has_local_name(node_.name(), local); }

std::string_view Element::namespace_uri() const {
  const std::string_view prefix = prefix_part(node_.name());
  if (prefix == "xml") return kXmlNamespace;
  const std::string declaration = prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix);
  for (pugi::xml_node n = node_; n.type() == pugi::node_element; n = n.parent()) {
    const pugi::xml_attribute a = n.attribute(declaration.c_str());
    if (a && !is_ignored_namespace_declaration(a.name(), a.value())) return a.value();
  }
  return {};
}

std::string_view NamespaceScope::enter(const Element& element) {
  entered_.push_back(declared_.size());
  // As namespace_uri() reads them, only the first declaration of a name counts. A name
  // repeats on one element only where a declaration binds nothing (the checker refuses
  // other repeats), so only those are remembered.
  std::optional<std::unordered_set<std::string_view>> binding_nothing;
  for (pugi::xml_attribute a = element.node_.first_attribute(); a; a = a.next_attribute()) {
    const char* name = a.name();
    if (name[0] != 'x' || !is_namespace_declaration(name)) continue;
    const std::string_view prefix = name[5] == ':' ? std::string_view(name + 6) : std::string_view();
    if (is_ignored_namespace_declaration(name, a.value())) {
      if (!binding_nothing) binding_nothing.emplace();
      binding_nothing->insert(prefix);
    } else if (!binding_nothing || !binding_nothing->contains(prefix)) {
      uris_[prefix].push_back(a.value());
      declared_.push_back(prefix);
    }
  }
  const std::string_view prefix = prefix_part(element.node_.name());
  if (prefix == "xml") return kXmlNamespace;
  const auto uris = uris_.find(prefix);
  return uris == uris_.end() || uris->second.empty() ? std::string_view() : uris->second.back();
}

void NamespaceScope::leave() {
  for (size_t before = entered_.back(); declared_.size() > before; declared_.pop_back()) {
    uris_[declared_.back()].pop_back();
  }
  entered_.pop_back();
}

std::optional<std::string_view> Element::attr(std::string_view local) const {
  for (pugi::xml_attribute a = node_.first_attribute(); a; a = a.next_attribute()) {
    const char* name = a.name();
    if (has_local_name(name, local) && !is_namespace_declaration(name)) return std::string_view(a.value());
  }
  return std::nullopt;
}

void Element::attrs(std::span<const std::string_view> locals,
                    std::span<std::optional<std::string_view>> values) const {
  for (pugi::xml_attribute a = node_.first_attribute(); a; a = a.next_attribute()) {
    const char* name = a.name();
    if (is_namespace_declaration(name)) continue;
    const std::string_view local = local_part(name);
    for (size_t i = 0; i < locals.size(); ++i) {
      if (local == locals[i]) {
        if (!values[i]) values[i] = a.value();
        break;
      }
    }
  }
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
    if (n.type() == pugi::node_element && has_local_name(n.name(), local)) return Element(n);
  }
  return std::nullopt;
}

namespace {

// Calls `f` with each element below `top`, in document order, until it returns true.
// Every accessor of pugixml is a call into the library, so each step asks for as little
// as it can (this walk is what finding elements by name costs).
template <class F>
void each_descendant(pugi::xml_node top, F&& f) {
  pugi::xml_node n = top.first_child();
  while (n) {
    if (n.type() == pugi::node_element) {
      if (f(n)) return;
      if (const pugi::xml_node child = n.first_child()) {
        n = child;
        continue;
      }
    }
    pugi::xml_node next = n.next_sibling();
    while (!next) {
      n = n.parent();
      if (n == top) return;
      next = n.next_sibling();
    }
    n = next;
  }
}

}  // namespace

std::vector<Element> Element::descendants(std::string_view local) const {
  std::vector<Element> out;
  each_descendant(node_, [&](pugi::xml_node n) {
    if (has_local_name(n.name(), local)) out.emplace_back(n);
    return false;
  });
  return out;
}

std::optional<Element> Element::first_descendant(std::string_view local) const {
  std::optional<Element> found;
  each_descendant(node_, [&](pugi::xml_node n) {
    if (!has_local_name(n.name(), local)) return false;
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
  while (n) {
    const pugi::xml_node_type type = n.type();
    if (type == pugi::node_pcdata || type == pugi::node_cdata) out += n.value();
    if (type == pugi::node_element) {
      if (const pugi::xml_node child = n.first_child()) {
        n = child;
        continue;
      }
    }
    pugi::xml_node next = n.next_sibling();
    while (!next) {
      n = n.parent();
      if (n == node_) return out;
      next = n.next_sibling();
    }
    n = next;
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

base::Result<Document> Document::parse(MeasuredText measured, std::string_view name, base::OpenAccount& account) {
  const uint64_t tree = measured.tree_bytes();
  std::string text = std::move(measured).take();
  // What the document holds is taken before it holds it, and fails with the document's
  // size beside what the account has left for it.
  base::Held held(account);
  const auto refused = [&](uint64_t wanted) {
    return base::check_document_size(name, wanted, account.left()).take_error();
  };
  if (!held.grow(text.capacity())) return refused(text.capacity());
  // Valid UTF-8, the usual case, is parsed as it is; anything else is repaired first, into
  // a copy up to three times as large (a replacement character for each byte).
  if (!base::is_valid_utf8(text)) {
    if (!held.grow(3 * text.size())) return refused(held.bytes() + 3 * text.size());
    text = base::lossy_utf8(text);
    held.shrink(held.bytes() - text.capacity());
  }
  // A strict parser reads no further than a NUL byte: one after the root element ends
  // the document, one anywhere else leaves it unfinished.
  if (const size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  const std::string_view bytes = text;
  if (size_t at = find_forbidden_char(bytes); at != std::string_view::npos) {
    return base::err("invalid character in document at line " + line_of(bytes, static_cast<ptrdiff_t>(at)));
  }
  // The XML declaration is read here, strictly; pugixml parses what follows it.
  const size_t bom = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  Declaration declaration;
  if (starts_with_declaration(bytes.substr(bom))) {
    const std::optional<Declaration> read = read_declaration(bytes.substr(bom));
    if (!read) return base::err("malformed XML declaration");
    declaration = *read;
  }
  const size_t skip = declaration.length ? bom + declaration.length : 0;
  // pugixml would take a byte order mark after the declaration for its own.
  if (skip && bytes.substr(skip).starts_with("\xEF\xBB\xBF")) return base::err("Start tag expected, '<' not found");
  // The tree is built in a copy of the text, which it points into and changes; the
  // checker reads the text as written, which goes once it is done. The tree is held as
  // the text was measured when handed over: a repair, the cut at a NUL and the declaration
  // pugixml does not see only take records away.
  const uint64_t copy = bytes.size() + 1;
  TRY(base::hold_tree(held, name, copy, tree));

  Document doc;
  doc.text_ = std::make_unique_for_overwrite<char[]>(copy);
  std::memcpy(doc.text_.get(), bytes.data(), bytes.size());
  doc.text_[bytes.size()] = '\0';
  doc.doc_ = std::make_unique<pugi::xml_document>();
  // No escapes: references are expanded by the checker, which must see them as written. As
  // a fragment, text outside the root stays in the tree, where the checker finds it. The
  // terminator is parsed too: pugixml gives up the last byte of its buffer, which would
  // otherwise be the last character of a text after the root. A declaration it finds is
  // one that does not start the document.
  constexpr unsigned kOptions = pugi::parse_cdata | pugi::parse_wconv_attribute | pugi::parse_eol |
                                pugi::parse_ws_pcdata | pugi::parse_comments | pugi::parse_pi | pugi::parse_doctype |
                                pugi::parse_declaration | pugi::parse_fragment;
  const pugi::xml_parse_result parsed =
      doc.doc_->load_buffer_inplace(doc.text_.get() + skip, bytes.size() - skip + 1, kOptions, pugi::encoding_utf8);
  if (!parsed) {
    return base::err(std::string(parsed.description()) + " at line " +
                     line_of(bytes, static_cast<ptrdiff_t>(skip) + parsed.offset));
  }
  // pugixml takes a "<" that ends the buffer after white space for the end of a text.
  if (bytes.ends_with('<')) return base::err("Extra content at the end of the document");

  bool external_dtd = false;
  bool doctype_or_root = false;
  for (pugi::xml_node n = doc.doc_->first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_declaration) {
      return base::err("XML declaration allowed only at the start of the document");
    } else if (n.type() == pugi::node_doctype) {
      // One, before the root element.
      if (doctype_or_root) return base::err("Extra content at the end of the document");
      doctype_or_root = true;
      const std::optional<Doctype> doctype = read_doctype(n.value());
      if (!doctype) return base::err("malformed document type declaration");
      // An internal subset can declare entities (billion laughs, external entities): refuse.
      if (doctype->internal_subset) return base::err("XML with DTD detected");
      external_dtd = doctype->external;
    } else if (n.type() == pugi::node_element) {
      doctype_or_root = true;
    }
  }
  // A standalone document says that no external DTD declares anything it uses.
  TRY(check_tree(*doc.doc_, bytes, external_dtd && !declaration.standalone));
  held.shrink(text.capacity());
  doc.held_ = std::move(held);
  return doc;
}

Element Document::root() const { return Element(doc_->document_element()); }

std::optional<Element> Document::first(std::string_view local) const {
  const Element root = this->root();
  if (has_local_name(doc_->document_element().name(), local)) return root;
  return root.first_descendant(local);
}

std::vector<Element> Document::all(std::string_view local) const {
  const pugi::xml_node root = doc_->document_element();
  std::vector<Element> out;
  if (has_local_name(root.name(), local)) out.emplace_back(root);
  each_descendant(root, [&](pugi::xml_node n) {
    if (has_local_name(n.name(), local)) out.emplace_back(n);
    return false;
  });
  return out;
}

}  // namespace vizavev::xml
