/*
 * Reads the XML declaration and the doctype by hand over a string_view, with a cursor `at` that
 * local lambdas advance; each reader returns nothing at the first deviation. read_declaration
 * takes the version, then an optional encoding and an optional standalone in that fixed order. It
 * asks libxml2 only whether an encoding label other than the UTF-8 and UTF-16 spellings has a
 * converter. read_doctype checks the root name, an optional SYSTEM or PUBLIC identifier and an
 * optional bracketed subset. It reports whether the subset holds more than white space and whether
 * an external identifier was given.
 */
#include "vizavev/xml/prolog.h"

#include <libxml/encoding.h>
#include <libxml/parser.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "base/text.h"
#include "vizavev/xml/names.h"

namespace vizavev::xml {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The text is read as UTF-8 whatever the declaration names, but a name that libxml2
// finds no converter for marks a broken document, as it did when libxml2 read these
// documents: the lookup is libxml2's own, with its aliases and its converters (iconv,
// ICU), so that every label it took is taken.
bool is_known_encoding(const char* name) {
  // libxml2 is initialised once per process; call_once makes concurrent callers wait until that is
  // done.
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
  xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(name);
  if (!handler) return false;
  // The handler is only looked up, so it is closed at once to give back whatever the lookup
  // opened.
  xmlCharEncCloseFunc(handler);
  return true;
}

}  // namespace

bool starts_with_declaration(std::string_view text) {
  // "<?xmlfoo" is no declaration, so white space must follow; the size test keeps text[5] in
  // range.
  return text.starts_with("<?xml") && text.size() > 5 && is_space(text[5]);
}

std::optional<Declaration> read_declaration(std::string_view text) {
  Declaration d;
  // The cursor starts just past "<?xml"; the white space there is skipped by spaces().
  size_t at = 5;
  const auto at_space = [&] { return at < text.size() && is_space(text[at]); };
  const auto spaces = [&] {
    while (at_space()) ++at;
  };
  const auto at_end = [&] { return text.substr(at).starts_with("?>"); };
  const auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  // name = "value": the value without its quotes, or nothing.
  const auto pseudo_attribute = [&](std::string_view name) -> std::optional<std::string_view> {
    if (!text.substr(at).starts_with(name)) return std::nullopt;
    at += name.size();
    spaces();
    if (at == text.size() || text[at] != '=') return std::nullopt;
    ++at;
    spaces();
    if (at == text.size() || (text[at] != '"' && text[at] != '\'')) return std::nullopt;
    // The value ends at the next quote of the same kind, so the other kind may appear inside it.
    const size_t end = text.find(text[at], at + 1);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view value = text.substr(at + 1, end - at - 1);
    at = end + 1;
    return value;
  };
  spaces();
  const std::optional<std::string_view> version = pseudo_attribute("version");
  // starts_with is tested first, so begin()+2 stays in range: "1.0" passes, while "2.0" and "1.x"
  // fail.
  if (!version || !version->starts_with("1.") || !std::all_of(version->begin() + 2, version->end(), is_digit)) {
    return std::nullopt;
  }
  // With no space after the version, only "?>" may follow. `<?xml version="1.0"?>` gives a length
  // of 21.
  if (!at_space()) {
    if (!at_end()) return std::nullopt;
    d.length = at + 2;
    return d;
  }
  spaces();
  bool space_needed = false;
  if (text.substr(at).starts_with("encoding")) {
    const std::optional<std::string_view> name = pseudo_attribute("encoding");
    // The label must begin with a letter and hold only letters, digits, '.', '_' and '-':
    // "ISO-8859-1" passes, "8bit" fails.
    if (!name || name->empty() || !is_letter(name->front()) || !std::all_of(name->begin(), name->end(), [&](char c) {
          return is_letter(c) || is_digit(c) || c == '.' || c == '_' || c == '-';
        })) {
      return std::nullopt;
    }
    // The parser these rules come from let standalone follow a UTF-8 or UTF-16 label
    // without white space, and no other.
    const std::string lower = base::ascii_lower(*name);
    // Compared case-insensitively, so "UTF-8" and "utf8" both skip the converter lookup and the
    // spacing rule.
    space_needed = lower != "utf-8" && lower != "utf8" && lower != "utf-16" && lower != "utf16";
    if (space_needed && !is_known_encoding(std::string(*name).c_str())) return std::nullopt;
  }
  // After any other label, standalone must be separated by white space or the declaration must
  // end.
  if (space_needed && !at_space() && !at_end()) return std::nullopt;
  spaces();
  if (text.substr(at).starts_with("standalone")) {
    const std::optional<std::string_view> value = pseudo_attribute("standalone");
    if (!value || (*value != "yes" && *value != "no")) return std::nullopt;
    d.standalone = *value == "yes";
  }
  spaces();
  // Pseudo-attributes in the wrong order or repeated leave something before "?>" and refuse the
  // declaration. For example, standalone before encoding leaves "encoding" unread here.
  if (!at_end()) return std::nullopt;
  d.length = at + 2;
  return d;
}

std::optional<Doctype> read_doctype(std::string_view text) {
  Doctype d;
  size_t at = 0;
  const auto spaces = [&] {
    // Returns whether any white space was skipped, so callers can require it.
    const size_t from = at;
    while (at < text.size() && is_space(text[at])) ++at;
    return at > from;
  };
  const auto literal = [&](bool public_id) {
    if (at == text.size() || (text[at] != '"' && text[at] != '\'')) return false;
    const char quote = text[at];
    const size_t end = text.find(quote, at + 1);
    if (end == std::string_view::npos) return false;
    const std::string_view value = text.substr(at + 1, end - at - 1);
    at = end + 1;
    // The characters a public identifier may hold besides ASCII letters and digits; a system
    // literal is not checked.
    static constexpr std::string_view kPublicIdMarks = " \r\n-'()+,./:=?;!*#@$_%";
    return !public_id || std::all_of(value.begin(), value.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
             kPublicIdMarks.find(c) != std::string_view::npos;
    });
  };
  const auto keyword = [&](std::string_view word) {
    if (!text.substr(at).starts_with(word)) return false;
    at += word.size();
    return true;
  };
  // The name runs to the first white space or '['; with neither, the whole text is the name.
  at = std::min(text.find_first_of(" \t\r\n[", at), text.size());
  if (!is_xml_name(text.substr(0, at))) return std::nullopt;
  if (spaces() && (keyword("SYSTEM") || keyword("PUBLIC"))) {
    // "PUBLIC" ends in 'C' and "SYSTEM" in 'M', so the last character read tells which keyword
    // matched.
    const bool public_id = text[at - 1] == 'C';
    // White space must follow the keyword. PUBLIC then needs its public literal and more white
    // space, and both forms end with a system literal, so PUBLIC with a single literal is refused.
    if (!spaces() || (public_id && (!literal(true) || !spaces())) || !literal(false)) return std::nullopt;
    d.external = true;
    spaces();
  }
  if (at < text.size() && text[at] == '[') {
    // The subset ends at the last ']' in the text, so a ']' inside it does not close it early; a
    // '[' with no ']' after it is malformed.
    const size_t close = text.rfind(']');
    if (close == std::string_view::npos || close < at) return std::nullopt;
    const std::string_view subset = text.substr(at + 1, close - at - 1);
    // all_of over an empty range is true, so "[]" and "[ ]" count as an empty subset.
    d.internal_subset = !std::all_of(subset.begin(), subset.end(), is_space);
    if (d.internal_subset) return d;
    at = close + 1;
    spaces();
  }
  // Anything left over, such as text after ']', makes the doctype malformed.
  if (at != text.size()) return std::nullopt;
  return d;
}

}  // namespace vizavev::xml
