/*
 * refusal applies four checks in order (window, top frame, own origin, then the grant for plugin
 * commands) and returns the text of the first that fails. opener_scope_allows tries each scope
 * pattern with glob_match.
 */
#include "shell/permission.h"

#include "base/url.h"
#include "shell/shell.h"

namespace shell {

std::string page_origin(std::string_view uri) {
  const auto url = base::url::Url::parse(uri);
  // A URI that does not parse gives "null", which is_own_origin never accepts.
  return url ? url->tuple_origin() : "null";
}

bool is_own_origin(std::string_view origin) { return origin == kAssetOrigin || origin == kAssetHttpOrigin; }

std::optional<std::string> refusal(const Grant& grant, const Sender& sender, std::string_view command) {
  std::string name(command);
  if (sender.window != grant.window) {
    return "command " + name + " not allowed from window \"" + sender.window + "\"";
  }
  if (!sender.top_frame) return "command " + name + " not allowed from a frame";
  if (!is_own_origin(sender.origin)) {
    return "command " + name + " not allowed from origin \"" + sender.origin + "\"";
  }
  // Commands without the "plugin:" prefix need no grant entry once the first three checks pass.
  if (command.starts_with("plugin:") && !grant.plugin_commands.contains(name)) {
    return "command " + name + " not allowed by the grant";
  }
  return std::nullopt;
}

namespace {

// Glob match where '*' matches any run of bytes; iterative with one backtrack point.
bool glob_match(std::string_view pattern, std::string_view text) {
  // star is the last '*' seen and mark is the text position it covers up to; on a mismatch the
  // star takes one more byte. For "a*c" against "abxc", 'c' fails at b and at x, then matches at
  // index 3.
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars match the empty rest; an empty pattern matches only empty text.
  return p == pattern.size();
}

}  // namespace

bool opener_scope_allows(const std::vector<std::string>& scope, std::string_view url) {
  for (const std::string& pattern : scope) {
    // An empty scope admits no URL.
    if (glob_match(pattern, url)) return true;
  }
  return false;
}

}  // namespace shell
