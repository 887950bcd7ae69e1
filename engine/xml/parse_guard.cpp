#include "engine/xml/parse_guard.h"

#include <cstdarg>
#include <cstdio>

namespace vro::xml {
namespace {

ParseGuard& GuardOf(void* context) {
  return *static_cast<ParseGuard*>(static_cast<xmlParserCtxt*>(context)->_private);
}

std::size_t Length(const xmlChar* text) { return text ? static_cast<std::size_t>(xmlStrlen(text)) : 0; }

std::size_t NodeCost(const xmlNode& node) {
  std::size_t cost = ParseGuard::kReferenceCost;
  if (node.type != XML_ELEMENT_NODE) return cost + Length(node.content);
  for (const xmlAttr* attribute = node.properties; attribute != nullptr; attribute = attribute->next) {
    cost += ParseGuard::kReferenceCost;
    for (const xmlNode* text = attribute->children; text != nullptr; text = text->next) cost += Length(text->content);
  }
  return cost;
}

// What a copy of the parsed nodes `first` and its siblings holds.
std::size_t CopyCost(const xmlNode* first) {
  std::size_t cost = 0;
  for (const xmlNode* top = first; top != nullptr; top = top->next) {
    const xmlNode* node = top;
    while (true) {
      cost += NodeCost(*node);
      if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
        node = node->children;
        continue;
      }
      while (node != top && node->next == nullptr) node = node->parent;
      if (node == top) break;
      node = node->next;
    }
  }
  return cost;
}

// The most attributes any start tag of the markup `text` can carry: every attribute has
// an '=' outside quotes, and a '<' starts a new tag wherever it stands, in a value too,
// as it does for the parser.
std::size_t MostAttributesInATag(const xmlChar* text) {
  std::size_t most = 0;
  std::size_t count = 0;
  bool in_tag = false;
  xmlChar quote = 0;
  for (; text != nullptr && *text != 0; ++text) {
    const xmlChar c = *text;
    if (c == '<') {
      in_tag = true;
      quote = 0;
      count = 0;
    } else if (!in_tag) {
      continue;
    } else if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      in_tag = false;
    } else if (c == '=' && ++count > most) {
      most = count;
    }
  }
  return most;
}

std::string Format(const char* message, va_list arguments) {
  va_list measure;
  va_copy(measure, arguments);
  const int size = std::vsnprintf(nullptr, 0, message, measure);
  va_end(measure);
  if (size <= 0) return {};
  std::string text(static_cast<std::size_t>(size), '\0');
  std::vsnprintf(text.data(), text.size() + 1, message, arguments);
  return text;
}

}  // namespace

ParseGuard::ParseGuard(const char* url, xmlParserCtxt* parser, void* state)
    : url_(url ? url : ""), document_parser_(parser), state_(state), inner_(*parser->sax) {
  xmlSAXHandler& sax = *parser->sax;
  sax.getEntity = OnEntity;
  sax.startElementNs = OnStartElement;
  sax.error = OnError;
  sax.warning = OnWarning;
  parser->_private = this;
}

void* ParseGuard::State(void* context) { return GuardOf(context).state_; }

bool ParseGuard::AdmitInput() {
  if (!refusal_.empty()) return false;
  // The table grows to room for twice the attributes an element needs once it is full,
  // so room for more than twice kMaxAttributes means an element has passed it.
  if (static_cast<std::size_t>(document_parser_->maxatts) > 5 * 2 * (kMaxAttributes + 1)) {
    Refuse("an element of '" + url_ + "' carries more than " + std::to_string(kMaxAttributes) + " attributes");
  } else if (static_cast<std::size_t>(document_parser_->nsNr) / 2 > kMaxNamespaces) {
    Refuse("'" + url_ + "' has more than " + std::to_string(kMaxNamespaces) + " namespaces in scope");
  }
  return refusal_.empty();
}

xmlEntity* ParseGuard::OnEntity(void* context, const xmlChar* name) {
  return GuardOf(context).Resolve(static_cast<xmlParserCtxt*>(context), name);
}

void ParseGuard::OnStartElement(void* context, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri,
                                int namespace_count, const xmlChar** namespaces, int attribute_count,
                                int defaulted_count, const xmlChar** attributes) {
  ParseGuard& guard = GuardOf(context);
  auto* parser = static_cast<xmlParserCtxt*>(context);
  if (static_cast<std::size_t>(attribute_count) > kMaxAttributes) {
    guard.Refuse("an element of '" + guard.url_ + "' carries more than " + std::to_string(kMaxAttributes) +
                 " attributes");
  }
  // The defaulted attributes come last.
  if (!guard.AdmitElement(parser, defaulted_count, attributes + 5 * (attribute_count - defaulted_count))) return;
  if (guard.inner_.startElementNs != nullptr) {
    guard.inner_.startElementNs(context, local, prefix, uri, namespace_count, namespaces, attribute_count,
                                defaulted_count, attributes);
  }
}

void ParseGuard::OnError(void* context, const char* message, ...) {
  va_list arguments;
  va_start(arguments, message);
  const std::string text = Format(message, arguments);
  va_end(arguments);
  GuardOf(context).Report(context, text, false);
}

void ParseGuard::OnWarning(void* context, const char* message, ...) {
  va_list arguments;
  va_start(arguments, message);
  const std::string text = Format(message, arguments);
  va_end(arguments);
  GuardOf(context).Report(context, text, true);
}

xmlEntity* ParseGuard::Resolve(xmlParserCtxt* parser, const xmlChar* name) {
  if (!refusal_.empty()) return nullptr;
  xmlEntity* entity = inner_.getEntity != nullptr ? inner_.getEntity(parser, name) : nullptr;
  if (entity == nullptr || entity->etype == XML_INTERNAL_PREDEFINED_ENTITY) return entity;
  std::size_t cost = kReferenceCost;
  if (entity->children != nullptr) {
    cost += CopyCost(entity->children);
  } else {
    // Its text is parsed again.
    cost += Length(entity->content);
    if (MostAttributesInATag(entity->content) > kMaxAttributes) {
      Refuse("an element of an entity of '" + url_ + "' carries more than " + std::to_string(kMaxAttributes) +
             " attributes");
    }
  }
  if (!refusal_.empty() || !Spend(cost)) {
    Stop(parser);
    return nullptr;
  }
  return entity;
}

bool ParseGuard::AdmitElement(xmlParserCtxt* parser, int defaulted_count, const xmlChar** defaulted) {
  if (refusal_.empty() && static_cast<std::size_t>(parser->nsNr) / 2 > kMaxNamespaces) {
    Refuse("'" + url_ + "' has more than " + std::to_string(kMaxNamespaces) + " namespaces in scope");
  }
  if (refusal_.empty()) {
    std::size_t cost = 0;
    // Five pointers per attribute: local name, prefix, namespace, value start, value end.
    for (int i = 0; i < defaulted_count; ++i) {
      cost += kReferenceCost + static_cast<std::size_t>(defaulted[5 * i + 4] - defaulted[5 * i + 3]);
    }
    Spend(cost);
  }
  if (refusal_.empty()) return true;
  Stop(parser);
  return false;
}

void ParseGuard::Report(void* context, const std::string& text, bool warning) {
  // libxml2's own guard against expansion ends the parse there, or drops every later
  // reference, and the document would read as if it ended early.
  if (static_cast<xmlParserCtxt*>(context)->lastError.code == XML_ERR_ENTITY_LOOP) {
    Refuse("entity references in '" + url_ + "' loop or nest too deep");
  }
  // Each one costs the parser some allocations before it gets here, and the parser must
  // not be stopped in the middle of whatever it reports; the next read fails instead.
  if (++diagnostics_ > kMaxDiagnosticsRead) {
    Refuse("'" + url_ + "' draws more than " + std::to_string(kMaxDiagnosticsRead) + " parser errors and warnings");
  }
  if (diagnostics_ > kMaxDiagnosticsPrinted) return;
  if (warning) {
    xmlParserWarning(context, "%s", text.c_str());
  } else {
    xmlParserError(context, "%s", text.c_str());
  }
}

bool ParseGuard::Spend(std::size_t cost) {
  if (cost > kMaxExpansion - expansion_) {
    Refuse("entity references and DTD defaults in '" + url_ + "' add more than " + std::to_string(kMaxExpansion) +
           " bytes");
    return false;
  }
  expansion_ += cost;
  return true;
}

void ParseGuard::Refuse(const std::string& reason) {
  if (refusal_.empty()) refusal_ = reason;
}

void ParseGuard::Stop(xmlParserCtxt* parser) {
  xmlStopParser(parser);
  if (parser != document_parser_) xmlStopParser(document_parser_);
}

}  // namespace vro::xml
