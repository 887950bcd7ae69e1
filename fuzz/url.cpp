// The URL module: an input URL, and after the first line break an optional base URL
// that is also the text for component replacements. Whatever parses serialises to an
// href that parses back to itself, and so does every replacement.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/percent.h"
#include "base/text.h"
#include "base/url.h"
#include "fuzz/check.h"

namespace {

using base::url::Url;

// A canonical URL is a fixed point of parsing.
void CheckCanonical(const Url& url) {
  const auto again = Url::parse(url.href());
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->href() == url.href());
  FUZZ_CHECK(again->origin() == url.origin());
  FUZZ_CHECK(base::is_valid_utf8(url.href()));
}

void CheckReplacements(const Url& url, std::string_view text) {
  // Its own components give the URL back.
  FUZZ_CHECK(url.with_path(url.path()).href() == url.href());
  if (!url.fragment().value_or("").empty()) {
    FUZZ_CHECK(url.with_fragment(*url.fragment()).href() == url.href());
  }
  if (!url.username().empty() || !url.password().empty()) {
    FUZZ_CHECK(url.with_credentials(url.username(), url.password()).href() == url.href());
  }
  // Any text makes a canonical URL.
  CheckCanonical(url.with_path(text));
  CheckCanonical(url.with_fragment(text));
  CheckCanonical(url.with_credentials(text, text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view whole(reinterpret_cast<const char*>(data), size);
  const std::size_t line_end = whole.find('\n');
  const std::string_view input = whole.substr(0, line_end);
  const std::string_view rest = line_end == std::string_view::npos ? std::string_view() : whole.substr(line_end + 1);

  const auto url = Url::parse(input);
  if (url) {
    FUZZ_CHECK(base::url::starts_with_scheme(input));
    CheckCanonical(*url);
    CheckReplacements(*url, rest);
    if (const auto relative = Url::parse(rest, *url)) CheckCanonical(*relative);
  }

  for (const auto& [name, value] : base::url::parse_form_urlencoded(whole)) {
    FUZZ_CHECK(base::is_valid_utf8(name) && base::is_valid_utf8(value));
  }

  const std::string decoded = base::percent_decode_promoting(whole);
  FUZZ_CHECK(base::is_valid_utf8(decoded));
  if (whole.find('%') == std::string_view::npos && base::is_valid_utf8(whole)) FUZZ_CHECK(decoded == whole);
  return 0;
}
