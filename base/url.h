// WHATWG URL parsing for the application and the package engine: the basic URL parser,
// URL and origin serialisation, and application/x-www-form-urlencoded query pairs.
//
// Limits: international domain names are not mapped (no IDNA): a host of a special
// scheme that holds non-ASCII text, raw or percent-encoded, fails to parse. ASCII labels
// starting with "xn--" are taken as they are, without decoding them. Only UTF-8 is
// used for queries (the Standard's other encodings are never needed here).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base::url {

// One URL as the basic URL parser of the WHATWG URL Standard produces it. Every
// component is already canonical: scheme and domains in lower case, default ports
// dropped, dot segments resolved, and percent-encoding applied with the Standard's sets.
// A Url is a plain value; it is never modified after parsing and is safe to share
// across threads.
class Url {
 public:
  // Parses input as an absolute URL. The input is UTF-8 text; invalid byte sequences
  // are read as U+FFFD. Leading and trailing C0 controls and spaces and every tab, CR
  // and LF are ignored, as the Standard asks. nullopt when input is no valid URL.
  static std::optional<Url> parse(std::string_view input);
  // Parses input as a URL relative to base ("../a", "?q", "//host/x", or absolute).
  static std::optional<Url> parse(std::string_view input, const Url& base);

  // The whole URL serialised (the "href"), fragment included.
  const std::string& href() const { return href_; }
  // The scheme in lower case, without ":" ("https").
  const std::string& scheme() const { return scheme_; }
  // True for the special schemes ftp, file, http, https, ws and wss.
  bool is_special() const;
  // The percent-encoded user name and password; empty when absent.
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  // The serialised host: a lower-case domain, a dotted IPv4 address, an IPv6 address
  // in brackets and compressed form ("[::1]"), or the percent-encoded opaque host of a
  // non-special scheme. "" for the empty host ("file:///x", "sc:///x"); nullopt when
  // the URL has no host at all ("mailto:x", "sc:/x").
  const std::optional<std::string>& host() const { return host_; }
  // The port; nullopt when there is none or when it is the scheme's default port.
  std::optional<std::uint16_t> port() const { return port_; }
  // The serialised path: "/" before each segment ("/a/b/", "" for no segment), or the
  // whole opaque path of a URL such as "data:text/plain,x" ("text/plain,x").
  std::string path() const;
  // True when the path is opaque (a non-special URL with no "/" after its scheme).
  bool has_opaque_path() const { return opaque_path_.has_value(); }
  // The percent-encoded query without "?"; nullopt when absent, "" for a bare "?".
  const std::optional<std::string>& query() const { return query_; }
  // The percent-encoded fragment without "#"; nullopt when absent, "" for a bare "#".
  const std::optional<std::string>& fragment() const { return fragment_; }

  // The ASCII serialisation of the URL's origin: "scheme://host" followed by ":port"
  // when the port is not the default, for ftp, http, https, ws and wss; for "blob:"
  // the origin of the URL in its path when that one is http or https; "null" for
  // every other URL (opaque origins, file URLs included).
  std::string origin() const;
  // The origin as web views give it to pages of their own custom schemes: "scheme://host"
  // followed by ":port" when there is a port, for every URL with a non-empty host, special
  // or not ("app://localhost"); the host in lower case. "null" for file URLs and for URLs
  // without a host or with an empty one (blob, data and about URLs among them). Equals
  // origin() for ftp, http, https, ws and wss.
  std::string tuple_origin() const;

  // Copies with one component replaced, as the Standard's setters replace it: the new
  // text is percent-encoded where it would otherwise spill into another component, the
  // URL is rebuilt and parsed again, so the copy is as canonical as any parsed URL (dot
  // segments resolved, escapes added).
  //
  // The user name and password; an empty text drops the component. A URL that cannot
  // carry credentials (no host, an empty host, or a file URL) is returned unchanged.
  Url with_credentials(std::string_view username, std::string_view password) const;
  // The path; a path without a leading "/" gets one when the URL is hierarchical. An
  // opaque path ("isbn:1" of "urn:isbn:1") is replaced by the text as it is.
  Url with_path(std::string_view path) const;
  // The fragment, without "#"; an empty text drops the fragment.
  Url with_fragment(std::string_view fragment) const;

 private:
  friend class Parser;
  Url() = default;
  std::string serialise() const;

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
  std::vector<std::string> segments_;  // path segments when the path is not opaque
  std::optional<std::string> opaque_path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
  std::string href_;
};

// Parses application/x-www-form-urlencoded text (a query without its "?") into its
// (name, value) pairs in order: the text is split at "&", empty pieces are skipped,
// each piece is split at its first "=" (no "=" gives an empty value), "+" becomes a
// space, percent escapes are decoded, and byte sequences that are not valid UTF-8 are
// replaced with U+FFFD.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view input);

// True when input starts with a scheme and ":" ("urn:", "HTTP:"), after the leading
// spaces and controls that the parser skips. Tells a URL that failed to parse from text
// that was never meant as an absolute URL ("title", "../a").
bool starts_with_scheme(std::string_view input);

}  // namespace base::url
