/*
 * Answers asset-scheme requests from the embedded, Brotli-compressed page files. serve_asset
 * percent-decodes the request path, find_asset resolves it against the sorted table through a
 * fixed fallback order, brotli_decode inflates the entry, and media_type_for picks the
 * Content-Type from the path's extension. HTML responses also carry the page policy, with the
 * table's script digests spliced into its script-src directive by page_policy.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <utility>

#include "base/mime.h"
#include "base/percent.h"
#include "base/text.h"

namespace shell {
namespace {

// Binary search over table.files, which must be sorted by path in byte order for lower_bound to
// land on a match; the result is the exact entry or null.
const Asset* find_exact(const AssetTable& table, std::string_view path) {
  auto it = std::lower_bound(table.files.begin(), table.files.end(), path,
                             [](const Asset& a, std::string_view p) { return a.path < p; });
  return it != table.files.end() && it->path == path ? &*it : nullptr;
}

}  // namespace

const Asset* find_asset(const AssetTable& table, std::string_view path) {
  std::string p(path);
  if (const Asset* a = find_exact(table, p)) return a;
  if (const Asset* a = find_exact(table, p + ".html")) return a;
  if (const Asset* a = find_exact(table, p + "/index.html")) return a;
  // Any unmatched path ends at "/index.html", so null comes back only when the table lacks that
  // entry too.
  return find_exact(table, "/index.html");
}

std::string_view media_type_for(std::string_view path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A "." in a folder name starts no extension.
  const bool has_extension = dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
  // For "/js/app.JS" the extension is "js"; for "/a.b/file" the dot lies before the last slash, so
  // the extension is empty.
  const std::string ext = has_extension ? base::ascii_lower(path.substr(dot + 1)) : "";
  return base::media_type_for_extension(ext, base::MimeUse::kPage);
}

std::string page_policy(const Context& ctx) {
  std::string digests;
  for (std::string_view d : ctx.assets.script_digests) {
    digests += ' ';
    digests += d;
  }
  std::string policy = ctx.csp;
  // Without a script-src directive or without digests, the policy comes back unchanged.
  size_t at = policy.find("script-src");
  if (at == std::string::npos || digests.empty()) return policy;
  size_t end = policy.find(';', at);
  // Digests go before the ';' that ends the directive, or at the end when it is the last:
  // "script-src 'self'; img-src *" becomes "script-src 'self' 'sha256-…'; img-src *".
  policy.insert(end == std::string::npos ? policy.size() : end, digests);
  return policy;
}

std::optional<std::string> brotli_decode(std::string_view data) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (st == nullptr) return std::nullopt;
  std::string out;
  size_t avail_in = data.size();
  const uint8_t* next_in = reinterpret_cast<const uint8_t*>(data.data());
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // Decompresses through a 64 KiB buffer, appending each filled part, for as long as the decoder
  // reports that it needs more output.
  while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    uint8_t buf[65536];
    size_t avail_out = sizeof buf;
    uint8_t* next_out = buf;
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buf), sizeof buf - avail_out);
  }
  BrotliDecoderDestroyInstance(st);
  // Truncated input stops with a result other than SUCCESS, and bytes after the end of the stream
  // leave avail_in non-zero; both count as failure.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
  return out;
}

SchemeResponse serve_asset(const Context& ctx, const SchemeRequest& request) {
  SchemeResponse res;
  const Asset* asset = find_asset(ctx.assets, base::percent_decode_lossy(request.path()));
  if (asset == nullptr) {
    res.status = 404;
    res.headers.push_back({"Content-Type", "text/plain"});
    res.body = "not found";
    return res;
  }
  std::optional<std::string> body = brotli_decode(asset->brotli);
  if (!body) {
    res.status = 500;
    res.headers.push_back({"Content-Type", "text/plain"});
    res.body = "embedded file does not decompress";
    return res;
  }
  std::string_view type = media_type_for(asset->path);
  res.headers.push_back({"Content-Type", std::string(type)});
  if (type == "text/html") res.headers.push_back({"Content-Security-Policy", page_policy(ctx)});
  res.body = std::move(*body);
  return res;
}

}  // namespace shell
