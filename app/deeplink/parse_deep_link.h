// Links on the application's own scheme, "vireoviewer": a manifest link names a
// web-publication manifest to show, a page link a web page to show.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace app::deeplink {

struct AppLink {
  enum class Kind { Manifest, Page };
  Kind kind;
  std::string address;

  bool operator==(const AppLink&) const = default;
};

// Reads the link's query pairs (form-urlencoded; empty values count as absent): a "page"
// anywhere wins; else the first "url" or "manifest" is the manifest address, its fragment
// replaced by "loc" when one is given. Nothing for a text that is no URL, another scheme,
// or a link with none of these keys.
std::optional<AppLink> parse_deep_link(std::string_view link);

}  // namespace app::deeplink
