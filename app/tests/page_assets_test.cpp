// The embedded page as the application serves it over the asset scheme.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include "shell/assets.h"
#include "app/startup/app_context.h"
#include "app/startup/page_assets.h"

namespace app::config {
namespace {

// Returns the value of the first header with exactly this name, matched case-sensitively, or an
// empty string when there is none.
std::string header(const shell::SchemeResponse& r, std::string_view name) {
  for (const auto& h : r.headers) {
    if (h.name == name) return h.value;
  }
  return {};
}

// Builds a CSP hash source: the SHA-256 of the bytes, base64-encoded and quoted as 'sha256-...'.
// The 32 digest bytes encode to 44 characters plus a terminating NUL, which fits the 64-byte
// buffer. EVP_EncodeBlock returns the length without the NUL.
std::string digest_source(const std::string& data) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), d);
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, d, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

TEST(PageAssets, IndexIsServedUnderThePolicyWithTheScriptDigests) {
  shell::Context ctx = build_app_context(page_assets());
  shell::SchemeRequest req;
  req.uri = "app://localhost/index.html";
  shell::SchemeResponse res = shell::serve_asset(ctx, req);
  ASSERT_EQ(res.status, 200);
  EXPECT_EQ(header(res, "Content-Type"), "text/html");
  EXPECT_NE(res.body.find("<script type=\"module\" src=\"/app.js\">"), std::string::npos);

  req.uri = "app://localhost/app.js";
  shell::SchemeResponse script = shell::serve_asset(ctx, req);
  ASSERT_EQ(script.status, 200);
  EXPECT_EQ(header(script, "Content-Type"), "text/javascript");
  // The page's own script is admitted by its digest inside the script-src directive.
  std::string policy = header(res, "Content-Security-Policy");
  ASSERT_TRUE(
      policy.starts_with("default-src 'self' blob: data: epub: http: https: ws: wss:; script-src 'self' blob: "));
  EXPECT_TRUE(
      policy.ends_with("; style-src 'self' 'unsafe-inline' blob: data: epub: http: https:; object-src 'none'"));
  // The digest must sit after "script-src" and before that directive's closing ';', which places
  // it inside script-src rather than another directive.
  size_t script_src = policy.find("script-src");
  size_t digest = policy.find(digest_source(script.body));
  ASSERT_NE(digest, std::string::npos);
  EXPECT_GT(digest, script_src);
  EXPECT_LT(digest, policy.find(';', script_src));
}

// Paths must be strictly increasing, which also rules out duplicates. Every stored file must
// decode from brotli.
TEST(PageAssets, EveryFileDecompressesAndIsSortedForLookup) {
  shell::AssetTable table = page_assets();
  ASSERT_FALSE(table.files.empty());
  for (size_t i = 0; i < table.files.size(); ++i) {
    EXPECT_TRUE(shell::brotli_decode(table.files[i].brotli).has_value()) << table.files[i].path;
    if (i > 0) {
      EXPECT_LT(table.files[i - 1].path, table.files[i].path);
    }
  }
}

}  // namespace
}  // namespace app::config
