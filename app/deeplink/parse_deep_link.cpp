/*
 * Parses links on the application's scheme into a page or manifest link taken from their
 * form-encoded query, preferring a page key over the manifest keys.
 */
#include "app/deeplink/parse_deep_link.h"

#include <utility>
#include <vector>

#include "base/url.h"

namespace app::deeplink {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The first non-empty value of a pair whose key is one of `keys`.
template <class... Keys>
const std::string* first_value(const Pairs& pairs, Keys... keys) {
  for (const auto& [key, value] : pairs) {
    // The fold tests the key against each of keys, and pairs keep query order. So
    // "url=&manifest=m" yields "m", because the empty url is skipped.
    if (!value.empty() && ((key == keys) || ...)) return &value;
  }
  return nullptr;
}

}  // namespace

std::optional<AppLink> parse_deep_link(std::string_view link) {
  auto url = base::url::Url::parse(link);
  if (!url || url->scheme() != "vireoviewer") return std::nullopt;
  const Pairs pairs = base::url::parse_form_urlencoded(url->query().value_or(""));

  if (const std::string* page = first_value(pairs, "page")) return AppLink{AppLink::Kind::Page, *page};
  const std::string* loc = first_value(pairs, "loc");
  const std::string* manifest = first_value(pairs, "url", "manifest");
  if (!manifest) return std::nullopt;
  if (!loc) return AppLink{AppLink::Kind::Manifest, *manifest};
  return AppLink{AppLink::Kind::Manifest, manifest->substr(0, manifest->find('#')) + "#" + *loc};
}

}  // namespace app::deeplink
