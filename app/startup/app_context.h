// The application's compiled-in configuration, assembled into the one record the shell
// starts with: identity, page policy, embedded page, the grant of window "main", the
// opener scope and the deep-link scheme. Nothing of it is read from a file at run time.
#pragma once

#include <string_view>

#include "shell/context.h"

namespace app::config {

inline constexpr std::string_view kProductName = "vireoviewer";
inline constexpr std::string_view kVersion = "1.8.3";
inline constexpr std::string_view kIdentifier = "app.vireoviewer";
inline constexpr std::string_view kDeepLinkScheme = "vireoviewer";

// The reading page's content security policy, before the script digests are added.
inline constexpr std::string_view kPagePolicy =
    "default-src 'self' blob: data: epub: http: https: ws: wss:; script-src 'self' blob:; "
    "style-src 'self' 'unsafe-inline' blob: data: epub: http: https:; object-src 'none'";

// The whole context; `assets` is the embedded page (static data).
shell::Context build_app_context(shell::AssetTable assets);

}  // namespace app::config
