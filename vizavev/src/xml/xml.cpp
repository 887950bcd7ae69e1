#include "xml/xml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <mutex>

#include "base/text.h"

namespace vizavev::xml {
namespace {

std::string_view view(const xmlChar* s) {
  return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

// The name after its prefix. libxml2 keeps a prefix it could not bind to a namespace
// (`<dc:title>` without `xmlns:dc`) as part of the name, so such a name is cut here.
std::string_view local_of(const xmlChar* name, const xmlNs* ns) {
  std::string_view n = view(name);
  if (ns == nullptr) {
    if (size_t colon = n.find(':'); colon != std::string_view::npos) n.remove_prefix(colon + 1);
  }
  return n;
}

std::string_view local_of(const xmlNode* n) { return local_of(n->name, n->ns); }

void init_once() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

std::string parser_error(xmlParserCtxtPtr ctxt) {
  const xmlError* e = xmlCtxtGetLastError(ctxt);
  if (!e || !e->message) return "malformed XML";
  std::string msg(base::trim_ws(e->message));
  return msg + " at line " + std::to_string(e->line);
}

template <class F>
void walk(xmlNode* first, F&& f) {
  for (xmlNode* n = first; n; n = n->next) {
    if (n->type == XML_ELEMENT_NODE) {
      f(n);
      walk(n->children, f);
    }
  }
}

}  // namespace

std::string_view Element::local_name() const { return local_of(node_); }

std::string_view Element::namespace_uri() const {
  return node_->ns ? view(node_->ns->href) : std::string_view();
}

std::optional<std::string> Element::attr(std::string_view local) const {
  for (xmlAttr* a = node_->properties; a; a = a->next) {
    if (local_of(a->name, a->ns) != local) continue;
    // Nearly every value is one text node (or none): read it without libxml2's copy.
    xmlNode* text = a->children;
    if (!text || (text->type == XML_TEXT_NODE && !text->next)) return std::string(text ? view(text->content) : "");
    xmlChar* value = xmlNodeListGetString(node_->doc, a->children, 1);
    std::string out(view(value));
    xmlFree(value);
    return out;
  }
  return std::nullopt;
}

std::vector<Element> Element::children() const {
  std::vector<Element> out;
  for (xmlNode* n = node_->children; n; n = n->next) {
    if (n->type == XML_ELEMENT_NODE) out.emplace_back(n);
  }
  return out;
}

std::optional<Element> Element::first_child(std::string_view local) const {
  for (xmlNode* n = node_->children; n; n = n->next) {
    if (n->type == XML_ELEMENT_NODE && local_of(n) == local) return Element(n);
  }
  return std::nullopt;
}

std::vector<Element> Element::descendants(std::string_view local) const {
  std::vector<Element> out;
  walk(node_->children, [&](xmlNode* n) {
    if (local_of(n) == local) out.emplace_back(n);
  });
  return out;
}

std::optional<Element> Element::first_descendant(std::string_view local) const {
  // Depth-first search in document order that stops at the first match.
  xmlNode* n = node_->children;
  while (n && n != node_) {
    if (n->type == XML_ELEMENT_NODE) {
      if (local_of(n) == local) return Element(n);
      if (n->children) {
        n = n->children;
        continue;
      }
    }
    while (n != node_ && !n->next) n = n->parent;
    if (n == node_) break;
    n = n->next;
  }
  return std::nullopt;
}

std::string Element::all_text() const {
  std::string out;
  auto collect = [&](auto&& self, xmlNode* first) -> void {
    for (xmlNode* n = first; n; n = n->next) {
      if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
        out.append(view(n->content));
      } else if (n->type == XML_ELEMENT_NODE) {
        self(self, n->children);
      }
    }
  };
  collect(collect, node_->children);
  return out;
}

std::optional<std::string> Element::leading_text() const {
  std::optional<std::string> text;
  for (xmlNode* n = node_->children; n; n = n->next) {
    if (n->type != XML_TEXT_NODE && n->type != XML_CDATA_SECTION_NODE) break;
    if (!text) text.emplace();
    text->append(view(n->content));
  }
  return text;
}

void Document::Free::operator()(_xmlDoc* doc) const { xmlFreeDoc(doc); }

base::Result<Document> Document::parse(std::string_view bytes) {
  init_once();
  // Valid UTF-8, the usual case, is parsed where it lies; anything else is repaired first.
  std::string repaired;
  if (!base::is_valid_utf8(bytes)) {
    repaired = base::lossy_utf8(bytes);
    bytes = repaired;
  }
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) return base::err("document too large");
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) return base::err("out of memory");
  // NONET: no network; no NOENT, DTDLOAD or HUGE: entities stay unexpanded, external
  // subsets are never fetched, and libxml2's size limits stay on. COMPACT keeps short texts
  // inside their nodes (fewer allocations); the tree is never modified after parsing.
  xmlDocPtr doc = xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), nullptr, "UTF-8",
                                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT);
  if (!doc || !ctxt->wellFormed) {
    std::string msg = parser_error(ctxt);
    if (doc) xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);
    return base::err(msg);
  }
  xmlFreeParserCtxt(ctxt);
  Document result(doc);
  // An internal subset can declare entities (billion laughs, external entities): refuse.
  if (doc->intSubset && (doc->intSubset->children || doc->intSubset->entities || doc->intSubset->pentities)) {
    return base::err("XML with DTD detected");
  }
  if (!xmlDocGetRootElement(doc)) return base::err("no root element");
  return result;
}

Element Document::root() const { return Element(xmlDocGetRootElement(doc_.get())); }

std::optional<Element> Document::first(std::string_view local) const {
  Element r = root();
  if (r.local_name() == local) return r;
  return r.first_descendant(local);
}

std::vector<Element> Document::all(std::string_view local) const {
  std::vector<Element> out;
  walk(doc_->children, [&](xmlNode* n) {
    if (local_of(n) == local) out.emplace_back(n);
  });
  return out;
}

}  // namespace vizavev::xml
