// The shell's decisions on page calls and on URLs handed to the system opener.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.h"

namespace shell {

struct Sender;

// The origin of the page at `uri`, as the permission check compares it: "app://localhost",
// "http://app.localhost", "https://host:port"; "null" for a URI without a host or that does
// not parse, which no grant ever matches.
std::string page_origin(std::string_view uri);

// True when `origin` is one of the shell's own page origins (kAssetOrigin, kAssetHttpOrigin).
bool is_own_origin(std::string_view origin);

// Whether `sender` may call `command`: only the top frame of the shell's own page in the
// granted window, and for "plugin:" commands only those in the grant. Nothing when
// allowed, else the refusal text.
std::optional<std::string> refusal(const Grant& grant, const Sender& sender, std::string_view command);

// Whether `url` matches one of the glob patterns (case-sensitive; "*" matches any run of
// characters, "/" included).
bool opener_scope_allows(const std::vector<std::string>& scope, std::string_view url);

}  // namespace shell
