// Runs every vector of the web-platform-tests URL suite (urltestdata.json) through the
// parser and compares each part the vector gives.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/url.h"

namespace base::url {
namespace {

using Json = nlohmann::json;

Json load_vectors() {
  std::ifstream in(VIREO_SHARED_TESTDATA "/url/urltestdata.json", std::ios::binary);
  EXPECT_TRUE(in) << "cannot read urltestdata.json";
  return Json::parse(in);
}

bool is_special_protocol(std::string_view p) {
  return p == "ftp:" || p == "file:" || p == "http:" || p == "https:" || p == "ws:" || p == "wss:";
}

// IDNA (mapping and Punycode for non-ASCII domain names) is outside the module. A vector
// needs it when it expects a special URL to parse while the host written in its input
// holds non-ASCII text, raw or percent-encoded. The host written is the text after the
// first "//", up to the next "/", "\", "?" or "#", after its last "@".
bool needs_idna(const Json& vector) {
  if (vector.value("failure", false)) return false;
  if (!is_special_protocol(vector["protocol"].get<std::string>())) return false;
  const std::string input = vector["input"];
  const auto slashes = input.find("//");
  if (slashes == std::string::npos) return false;
  std::string host = input.substr(slashes + 2);
  host = host.substr(0, host.find_first_of("/\\?#"));
  if (const auto at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
  for (std::size_t i = 0; i < host.size(); ++i) {
    if (static_cast<unsigned char>(host[i]) >= 0x80) return true;
    const bool high_escape = host[i] == '%' && i + 1 < host.size() &&
                             std::string_view("89abcdefABCDEF").find(host[i + 1]) != std::string_view::npos;
    if (high_escape) return true;
  }
  return false;
}

std::optional<Url> parse_vector(const Json& vector) {
  const std::string input = vector["input"];
  if (vector["base"].is_null()) return Url::parse(input);
  const auto base = Url::parse(vector["base"].get<std::string>());
  if (!base) return std::nullopt;
  return Url::parse(input, *base);
}

// The URL's parts under the names the vectors use (those of the JavaScript URL object).
Json parts_of(const Url& url) {
  const std::string port = url.port() ? std::to_string(*url.port()) : "";
  const std::string hostname = url.host().value_or("");
  auto marked = [](const char* mark, const std::optional<std::string>& part) {
    return part && !part->empty() ? mark + *part : std::string();
  };
  return {{"href", url.href()},
          {"protocol", url.scheme() + ":"},
          {"username", url.username()},
          {"password", url.password()},
          {"host", port.empty() ? hostname : hostname + ":" + port},
          {"hostname", hostname},
          {"port", port},
          {"pathname", url.path()},
          {"search", marked("?", url.query())},
          {"hash", marked("#", url.fragment())},
          {"origin", url.origin()}};
}

TEST(WptUrlVectors, EveryVectorInScopeMatches) {
  int total = 0, passed = 0, skipped = 0;
  for (const Json& vector : load_vectors()) {
    if (vector.is_string()) continue;  // a comment or a heading
    ++total;
    if (needs_idna(vector)) {
      ++skipped;
      continue;
    }
    SCOPED_TRACE(vector.dump());
    const auto url = parse_vector(vector);
    bool ok = true;
    if (vector.value("failure", false)) {
      ok = !url;
      EXPECT_FALSE(url) << "parsed as " << url->href();
    } else if (!url) {
      ok = false;
      ADD_FAILURE() << "failed to parse";
    } else {
      const Json parts = parts_of(*url);
      for (const auto& [key, got] : parts.items()) {
        if (vector.contains(key) && vector[key] != got) {
          ok = false;
          ADD_FAILURE() << key << ": got " << got << ", expected " << vector[key];
        }
      }
      // A serialised URL parses back to itself.
      const auto again = Url::parse(url->href());
      if (!again || again->href() != url->href()) {
        ok = false;
        ADD_FAILURE() << "href does not parse back to itself: " << url->href();
      }
    }
    passed += ok;
  }
  std::cout << "URL vectors: " << total << " in all, " << passed << " passed, " << skipped
            << " skipped because their non-ASCII host needs IDNA\n";
  EXPECT_EQ(total, 891);
  EXPECT_EQ(passed + skipped, total);
}

// For the special schemes other than file, the tuple origin is the origin that the
// vectors give.
TEST(WptUrlVectors, TupleOriginOfSpecialUrlsIsTheOrigin) {
  int compared = 0;
  for (const Json& vector : load_vectors()) {
    if (vector.is_string() || vector.value("failure", false) || needs_idna(vector)) continue;
    if (!vector.contains("origin")) continue;
    const auto url = parse_vector(vector);
    if (!url || !url->is_special() || url->scheme() == "file") continue;
    EXPECT_EQ(url->tuple_origin(), vector["origin"]) << url->href();
    ++compared;
  }
  EXPECT_GT(compared, 200);
}

// Putting a URL's own component back through a replacement gives the URL again, and
// any replacement of any URL in the suite gives a URL that parses.
TEST(WptUrlVectors, EveryParsedVectorTakesReplacements) {
  int replaced = 0;
  for (const Json& vector : load_vectors()) {
    if (vector.is_string() || vector.value("failure", false) || needs_idna(vector)) continue;
    const auto url = parse_vector(vector);
    if (!url) continue;
    SCOPED_TRACE(url->href());
    EXPECT_EQ(url->with_path(url->path()).href(), url->href());
    // An empty fragment is dropped, a bare "#" included.
    const std::string fragment = url->fragment().value_or("");
    EXPECT_EQ(url->with_fragment(fragment).href(),
              fragment.empty() ? url->href().substr(0, url->href().find('#')) : url->href());
    EXPECT_EQ(url->with_credentials(url->username(), url->password()).href(), url->href());
    for (const char* text : {"", "/", "//x", " a\tb/../c?d#e ", "\\x", "%zz\xFF:@[]"}) {
      EXPECT_NO_THROW(url->with_path(text)) << text;
      EXPECT_NO_THROW(url->with_fragment(text)) << text;
      EXPECT_NO_THROW(url->with_credentials(text, text)) << text;
    }
    ++replaced;
  }
  EXPECT_GT(replaced, 500);
}

}  // namespace
}  // namespace base::url
