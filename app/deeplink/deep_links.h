// Deep links at start-up and while the application runs: the page asks once for the link
// it was started with (initial_deep_link, initial_page); later links arrive as the
// application event "deep-link://new-url" and are forwarded to the page as
// "open-manifest" and "open-page" events, but only once the page asked initial_deep_link.
// Page links are honoured only for origins listed in "PAGE_ORIGINS".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/deeplink/parse_deep_link.h"
#include "app/state/app_state.h"
#include "shell/shell.h"

namespace app {

// The one entry through which links are read (parse_deep_link).
std::optional<deeplink::AppLink> intake_deep_link(std::string_view link);

// The listener of "deep-link://new-url": `payload` is a JSON array of URL texts. Nothing
// happens before the page's first initial_deep_link (links are dropped, not queued), nor
// for a payload holding anything that is not a URL; otherwise each link in order sends
// "open-manifest" or, for an allowed page, "open-page". Safe from any thread. The
// application's state is taken from `app` (the listener gets nothing else).
void handle_deep_links(shell::App& app, const base::Json& payload);

// `address` when its origin is allowed; otherwise logs the refusal, sends "open-error"
// {"detail": "page 딥링크 거부: <address>", "userMessage": "이 링크는 열 수 없는 주소입니다."}
// and answers nothing.
std::optional<std::string> check_page_link(const std::string& address, shell::App& app);

// Command bodies. `args` are the process arguments (argument 0 included), read after the
// shell's current links. initial_page answers the page address of a launch page link (or
// nothing, after "open-error" when it is refused); initial_deep_link marks the page ready
// for new links (`page`), then answers the manifest address of a launch manifest link.
std::optional<std::string> initial_page(shell::App& app, const std::vector<std::string>& args);
std::optional<std::string> initial_deep_link(shell::App& app, PageReadiness& page,
                                             const std::vector<std::string>& args);

}  // namespace app
