// The engine's identifier type: metadata property names, vocabulary terms and the
// identifiers handed to package load events.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/url.h"

namespace vro {

// One identifier in three views: the text it was made from (the pure IRI), its parsed
// canonical URL, and for a URN of exactly three colon-separated fields ("urn:isbn:0000")
// those fields. Equality uses the URN fields when this IRI has them and the URL text
// otherwise. A value type; it may be read from several threads, changed by one.
class IRI {
 public:
  inline static const std::string PathSeparator = "/";
  inline static const std::string URNScheme = "urn";
  // The scheme of identifiers inside an open package (package load events).
  inline static const std::string PackageScheme = "ombrel";
  inline static const std::string EmptyText;

  // An empty IRI: no URL text, no URN fields, no pure IRI. It equals other empty IRIs.
  IRI() = default;
  // Parses iri. Text without a scheme ("title", "../a") gives an empty URL text, so the
  // IRI is empty while its pure IRI keeps the text; text with a scheme that does not
  // parse ("http://a:99999/") keeps the text as its URL text, never canonical.
  explicit IRI(const std::string& iri);
  // Joins scheme "://" host, the path (with a "/" before it unless it has one), "?"
  // query and "#" fragment when they are not empty, and parses that. Nothing is escaped
  // before the parse.
  IRI(const std::string& scheme, const std::string& host, const std::string& path, const std::string& query,
      const std::string& fragment);
  IRI(const IRI&) = default;
  IRI(IRI&&) = default;
  IRI& operator=(const IRI&) = default;
  IRI& operator=(IRI&&) = default;
  virtual ~IRI() = default;

  // Not symmetric when exactly one side is a URN: the left operand's form is compared.
  bool operator==(const IRI& other) const;

  // True when the URL text is empty: default-made, or made from text without a scheme.
  bool IsEmpty() const { return url_text_.empty(); }
  // The text the IRI was made or built from; empty after changes the text cannot follow.
  const std::string& IRIString() const { return pure_; }
  // The canonical URL text; empty when the text did not parse.
  std::string URIString() const;
  // "urn", the namespace and the namespace-specific string, or nothing.
  const std::vector<std::string>& URNComponents() const { return urn_; }

  // User name and password as the canonical text has them (percent-encoded).
  std::pair<std::string, std::string> Credentials() const;
  // The path as the canonical text has it, or with its escapes decoded (bytes that are
  // no UTF-8 promoted to the code points of their values, as the engine decodes paths).
  std::string Path(bool urlEncoded) const;
  // Query and fragment as stored, without "?" or "#"; a bare "?" or "#" is present and
  // empty. The getters give an empty text when the component is absent.
  bool HasQuery() const { return url_ && url_->query().has_value(); }
  std::string Query() const { return HasQuery() ? *url_->query() : std::string(); }
  bool HasFragment() const { return url_ && url_->fragment().has_value(); }
  std::string Fragment() const { return HasFragment() ? *url_->fragment() : std::string(); }

  // Replaces user name and password (an empty text drops one); clears the pure IRI.
  void SetCredentials(const std::string& user, const std::string& password);
  // Adds a path segment after the last "/". The pure IRI follows when the URL has no
  // query and no fragment, and is cleared otherwise.
  void AddPathComponent(const std::string& component);
  // Replaces the fragment (an empty text drops it from the URL); the pure IRI gets the
  // new fragment after its last "#", or "#" and the fragment when it has none.
  void SetFragment(const std::string& fragment);

 private:
  void SetUrl(base::url::Url url);

  std::vector<std::string> urn_;
  std::optional<base::url::Url> url_;  // empty when the text did not parse
  std::string url_text_;               // the URL's text, or the kept text of a failed parse
  std::string pure_;
};

}  // namespace vro
