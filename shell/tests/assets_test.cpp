// Serving the embedded page: lookup order, media types, the policy with script digests.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>

#include "shell/assets.h"
#include "shell/permission.h"

namespace shell {
namespace {

// Brotli-encodes data at quality 5 with the default window. The buffer starts at the encoder's
// worst-case bound plus 64 spare bytes, BrotliEncoderCompress rewrites size to the number of bytes
// it produced, and the resize trims the buffer to that. A failed encode counts as a test failure
// and is not thrown.
std::string compress(std::string_view data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 64, '\0');
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                    reinterpret_cast<const uint8_t*>(data.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// Builds an asset table whose bodies are stored Brotli-compressed, so serve_asset has to
// decompress them to return the plain text the tests expect.
struct Page {
  std::vector<std::string> bodies;
  std::vector<Asset> files;
  std::array<std::string_view, 2> digests{"'sha256-AAA='", "'sha256-BBB='"};
  Context ctx;

  Page() {
    // Sorted by path, as the build tool writes them.
    const std::pair<const char*, const char*> raw[] = {
        {"/about.html", "<p>about</p>"}, {"/assets/app.js", "console.log(1)"}, {"/assets/style.css", "body{}"},
        {"/broken.txt", nullptr},        {"/docs/index.html", "<p>docs</p>"},  {"/index.html", "<p>index</p>"},
    };
    // Reserving first means bodies never reallocates during the loop, so the strings already
    // pushed keep their storage while files is filled from bodies.back().
    bodies.reserve(std::size(raw));
    for (const auto& [path, body] : raw) {
      // A null body gets bytes that are not Brotli data, which is why /broken.txt answers 500
      // further down.
      bodies.push_back(body != nullptr ? compress(body) : std::string("not brotli"));
      files.push_back({path, bodies.back()});
    }
    // When an HTML file is served, the two digests are inserted into the script-src directive of
    // this policy.
    ctx.csp = "default-src 'self'; script-src 'self' blob:; object-src 'none'";
    ctx.assets = {files, digests};
  }
};

// An exact path wins, "/about" finds "/about.html", "/docs" finds "/docs/index.html", and any
// other miss falls back to /index.html. Matching is byte-exact, so "/ASSETS/app.js" gets the page
// and not the script.
TEST(Assets, LookupOrder) {
  Page page;
  struct Case {
    const char* request;
    const char* found;
  };
  const Case cases[] = {
      {"/assets/app.js", "/assets/app.js"},
      {"/about", "/about.html"},         // ".html" appended
      {"/docs", "/docs/index.html"},     // "/index.html" appended
      {"/missing/page", "/index.html"},  // the page itself
      {"/", "/index.html"},
      {"/ASSETS/app.js", "/index.html"},  // exact bytes only
  };
  for (const Case& c : cases) {
    const Asset* a = find_asset(page.ctx.assets, c.request);
    ASSERT_NE(a, nullptr) << c.request;
    EXPECT_EQ(a->path, c.found) << c.request;
  }
  // An empty table has no /index.html to fall back to, so the lookup returns null.
  EXPECT_EQ(find_asset(AssetTable{}, "/index.html"), nullptr);
}

std::string header(const SchemeResponse& r, std::string_view name) {
  for (const auto& h : r.headers) {
    if (h.name == name) return h.value;
  }
  return "<none>";
}

TEST(Assets, HtmlCarriesThePolicyWithTheDigestsOtherFilesDoNot) {
  Page page;
  SchemeRequest req;
  req.uri = "app://localhost/about?x=1#top";
  SchemeResponse html = serve_asset(page.ctx, req);
  EXPECT_EQ(html.status, 200);
  EXPECT_EQ(html.body, "<p>about</p>");
  EXPECT_EQ(header(html, "Content-Type"), "text/html");
  // The digests go after the existing script-src sources, 'self' blob:, and the directives on
  // either side are kept as written. The query and fragment play no part in picking /about.html.
  EXPECT_EQ(header(html, "Content-Security-Policy"),
            "default-src 'self'; script-src 'self' blob: 'sha256-AAA=' 'sha256-BBB='; object-src 'none'");

  req.uri = "http://app.localhost/assets/app.js";
  SchemeResponse js = serve_asset(page.ctx, req);
  EXPECT_EQ(js.body, "console.log(1)");
  EXPECT_EQ(header(js, "Content-Type"), "text/javascript");
  EXPECT_EQ(header(js, "Content-Security-Policy"), "<none>");

  // %2E is decoded before lookup, so this serves /assets/style.css, and its type comes from the
  // decoded ".css".
  req.uri = "app://localhost/assets/style%2Ecss";
  EXPECT_EQ(header(serve_asset(page.ctx, req), "Content-Type"), "text/css");

  req.uri = "app://localhost/broken.txt";
  EXPECT_EQ(serve_asset(page.ctx, req).status, 500);
}

// The file served for a request URI: its path alone counts, percent-decoded, so a "/" in
// the query or fragment never picks a file.
TEST(Assets, RequestUrisServeTheFileOfTheirPath) {
  Page page;
  // A query or fragment never selects a file, even when it holds a path. %61 decodes to "a". Dot
  // segments, encoded or not, are resolved and cannot climb above the root, so
  // "/%2e%2e/%2E%2E/about" serves /about.
  const std::pair<const char*, const char*> cases[] = {
      {"app://localhost", "<p>index</p>"},
      {"app://localhost/", "<p>index</p>"},
      {"app://localhost?next=/assets/app.js", "<p>index</p>"},
      {"app://localhost#/assets/app.js", "<p>index</p>"},
      {"app://localhost/docs?x=/about", "<p>docs</p>"},
      {"app://localhost/assets/app.js?v=2#x", "console.log(1)"},
      {"app://localhost/assets/%61pp.js", "console.log(1)"},
      {"app://localhost/docs/../assets/style.css", "body{}"},
      {"app://localhost/%2e%2e/%2E%2E/about", "<p>about</p>"},
      {"http://app.localhost/about?x=1", "<p>about</p>"},
  };
  for (const auto& [uri, body] : cases) {
    SchemeRequest req;
    req.uri = uri;
    const SchemeResponse res = serve_asset(page.ctx, req);
    EXPECT_EQ(res.status, 200) << uri;
    EXPECT_EQ(res.body, body) << uri;
  }
}

// The extension is matched without regard to case ("/a.CSS" is text/css). A dot inside a directory
// name is not an extension, and a path without a known extension gets application/octet-stream.
TEST(Assets, MediaTypes) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a.html", "text/html"},
      {"/a.mjs", "text/javascript"},
      {"/a.CSS", "text/css"},
      {"/a.svg", "image/svg+xml"},
      {"/m.json", "application/json"},
      {"/b.pdf", "application/pdf"},
      {"/c.xhtml", "application/xhtml+xml"},
      {"/noext", "application/octet-stream"},
      {"/dir.d/noext", "application/octet-stream"},
      {"/x.unknown", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(media_type_for(path), type) << path;
}

TEST(Assets, PolicyWithoutDigestsIsUnchanged) {
  Context ctx;
  ctx.csp = "default-src 'self'; script-src 'self'";
  EXPECT_EQ(page_policy(ctx), "default-src 'self'; script-src 'self'");
  std::array<std::string_view, 1> d{"'sha256-X='"};
  ctx.assets.script_digests = d;
  // A single digest is appended at the end of script-src, which is the last directive here.
  EXPECT_EQ(page_policy(ctx), "default-src 'self'; script-src 'self' 'sha256-X='");
}

TEST(Assets, OpenerScopeGlobs) {
  std::vector<std::string> scope{"mailto:*", "tel:*", "http://*", "https://*"};
  EXPECT_TRUE(opener_scope_allows(scope, "https://a/b/c?d"));
  EXPECT_TRUE(opener_scope_allows(scope, "mailto:"));
  EXPECT_FALSE(opener_scope_allows(scope, "https:/x"));
  EXPECT_FALSE(opener_scope_allows(scope, "javascript:alert(1)"));
  EXPECT_TRUE(opener_scope_allows({"a*b*c"}, "axxbyyc"));
  EXPECT_FALSE(opener_scope_allows({"a*b*c"}, "axxbyy"));
}

}  // namespace
}  // namespace shell
