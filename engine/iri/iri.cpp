#include "engine/iri/iri.h"

#include <cstddef>

#include "base/percent.h"

namespace vro {
namespace {

// Fields between colons, an empty one included; an empty field after the last colon
// does not count ("urn:a:" has two).
std::vector<std::string> ColonFields(const std::string& text) {
  std::vector<std::string> fields;
  std::size_t begin = 0;
  for (std::size_t colon; (colon = text.find(':', begin)) != std::string::npos; begin = colon + 1) {
    fields.push_back(text.substr(begin, colon - begin));
  }
  if (begin < text.size()) fields.push_back(text.substr(begin));
  return fields;
}

}  // namespace

IRI::IRI(const std::string& iri) : pure_(iri) {
  url_ = base::url::Url::parse(iri);
  if (url_) {
    url_text_ = url_->href();
  } else if (base::url::starts_with_scheme(iri)) {
    url_text_ = iri;
  }
  if (iri.starts_with("urn:")) {
    auto fields = ColonFields(iri);
    if (fields.size() == 3) urn_ = {URNScheme, std::move(fields[1]), std::move(fields[2])};
  }
}

IRI::IRI(const std::string& scheme, const std::string& host, const std::string& path, const std::string& query,
         const std::string& fragment)
    : IRI([&] {
        std::string text = scheme + "://" + host;
        if (!path.starts_with(PathSeparator)) text += PathSeparator;
        text += path;
        if (!query.empty()) text += "?" + query;
        if (!fragment.empty()) text += "#" + fragment;
        return text;
      }()) {
  urn_.clear();  // a URN is never built from parts
}

bool IRI::operator==(const IRI& other) const {
  if (!urn_.empty()) return urn_ == other.urn_;
  return url_text_ == other.url_text_;
}

std::string IRI::URIString() const { return url_ ? url_->href() : EmptyText; }

std::pair<std::string, std::string> IRI::Credentials() const {
  if (!url_) return {};
  return {url_->username(), url_->password()};
}

std::string IRI::Path(bool urlEncoded) const {
  if (!url_) return {};
  return urlEncoded ? url_->path() : base::percent_decode_promoting(url_->path());
}

void IRI::SetCredentials(const std::string& user, const std::string& password) {
  if (url_) SetUrl(url_->with_credentials(user, password));
  pure_.clear();
}

void IRI::AddPathComponent(const std::string& component) {
  if (url_) {
    std::string path = url_->path();
    if (!path.ends_with('/')) path += '/';
    SetUrl(url_->with_path(path + component));
  }
  if (!pure_.empty() && !HasQuery() && !HasFragment()) {
    if (!pure_.ends_with('/')) pure_ += '/';
    pure_ += component;
  } else {
    pure_.clear();
  }
}

void IRI::SetFragment(const std::string& fragment) {
  if (url_) SetUrl(url_->with_fragment(fragment));
  const auto hash = pure_.rfind('#');
  if (hash == std::string::npos) {
    pure_ += "#" + fragment;
  } else {
    pure_.replace(hash + 1, std::string::npos, fragment);
  }
}

void IRI::SetUrl(base::url::Url url) {
  url_text_ = url.href();
  url_ = std::move(url);
}

}  // namespace vro
