// Links on the application's own scheme. Whatever is accepted is a URL on the scheme
// "vireoviewer" with a non-empty UTF-8 address, named by one of its query pairs: a page
// link only when a "page" pair has a value, a manifest link only when none has. The
// link's canonical form (what the URL parser serialises) and the link with its scheme in
// capitals mean the same as the link as written, and a refused link stays refused.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "base/url.h"
#include "app/deeplink/parse_deep_link.h"
#include "fuzz/check.h"

namespace {

// `link` with every letter before its first ":" in capitals.
std::string SchemeInCapitals(std::string_view link) {
  std::string out(link);
  const std::size_t colon = out.find(':');
  for (std::size_t i = 0; i < colon && i < out.size(); ++i) {
    out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[i])));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using app::deeplink::parse_deep_link;
  const std::string_view link(reinterpret_cast<const char*>(data), size);
  const auto parsed = parse_deep_link(link);
  FUZZ_CHECK(parse_deep_link(SchemeInCapitals(link)) == parsed);

  const auto url = base::url::Url::parse(link);
  if (url) {
    const auto again = base::url::Url::parse(url->href());
    FUZZ_CHECK(again.has_value() && again->href() == url->href());
    FUZZ_CHECK(parse_deep_link(url->href()) == parsed);
  }
  if (!parsed) return 0;
  FUZZ_CHECK(url.has_value() && url->scheme() == "vireoviewer");
  FUZZ_CHECK(!parsed->address.empty());
  FUZZ_CHECK(base::is_valid_utf8(parsed->address));
  bool page = false, manifest = false;
  for (const auto& [key, value] : base::url::parse_form_urlencoded(url->query().value_or(""))) {
    if (value.empty()) continue;
    page = page || key == "page";
    manifest = manifest || key == "url" || key == "manifest";
  }
  FUZZ_CHECK(page == (parsed->kind == app::deeplink::AppLink::Kind::Page));
  FUZZ_CHECK(page || manifest);
  return 0;
}
