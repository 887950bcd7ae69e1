/*
 * Turns deep-link texts into application links and acts on them. At start-up, the page's two
 * queries take the first usable link from the shell's current links, then from the process
 * arguments. Later links are re-emitted to the page as events. initial_deep_link sets the ui_ready
 * flag that handle_deep_links reads with acquire ordering, so those events start only after that
 * call. Page addresses go through check_page_link, which emits "open-error" on refusal.
 */
#include "app/deeplink/deep_links.h"

#include "app/state/app_state.h"
#include "app/deeplink/navigation.h"
#include "base/url.h"
#include "base/log.h"

namespace app {
namespace {

using deeplink::AppLink;

// Answers the first text that parses as a link of either kind and looks no further, so a manifest
// link ahead of a page link hides it.
std::optional<AppLink> first_link(const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    if (auto link = intake_deep_link(text)) return link;
  }
  return std::nullopt;
}

}  // namespace

std::optional<AppLink> intake_deep_link(std::string_view link) { return deeplink::parse_deep_link(link); }

void handle_deep_links(shell::App& app, const base::Json& payload) {
  if (!payload.is_array()) return;
  std::vector<std::string> urls;
  for (const auto& item : payload) {
    // One entry that is not a URL text drops the whole payload before any event is sent, not just
    // that entry.
    if (!item.is_string() || !base::url::Url::parse(item.get<std::string>())) return;
    urls.push_back(item.get<std::string>());
  }
  if (!app_state(app).page_readiness.ui_ready.load(std::memory_order_acquire)) return;
  for (const std::string& url : urls) {
    auto link = intake_deep_link(url);
    // A valid URL on another scheme, or one without the query keys, yields no link and is skipped
    // without an event.
    if (!link) continue;
    if (link->kind == AppLink::Kind::Manifest) {
      app.emit("open-manifest", link->address);
    } else if (auto page = check_page_link(link->address, app)) {
      app.emit("open-page", *page);
    }
  }
}

std::optional<std::string> check_page_link(const std::string& address, shell::App& app) {
  if (is_page_origin_allowed(address)) return address;
  base::log::warn("app_lib", "page 딥링크 거부 — 허용 목록에 없는 주소: {}", address);
  app.emit("open-error", base::Json{{"detail", "page 딥링크 거부: " + address},
                                    {"userMessage", "이 링크는 열 수 없는 주소입니다."}});
  return std::nullopt;
}

std::optional<std::string> initial_page(shell::App& app, const std::vector<std::string>& args) {
  // A manifest link among the current links does not decide: the arguments may still
  // hold a page link.
  auto link = first_link(app.current_deep_links());
  if (!link || link->kind == AppLink::Kind::Manifest) link = first_link(args);
  if (link && link->kind == AppLink::Kind::Page) return check_page_link(link->address, app);
  return std::nullopt;
}

std::optional<std::string> initial_deep_link(shell::App& app, PageReadiness& page,
                                             const std::vector<std::string>& args) {
  // This release store pairs with the acquire load in handle_deep_links.
  page.ui_ready.store(true, std::memory_order_release);
  auto link = first_link(app.current_deep_links());
  // Unlike initial_page, the arguments are searched only when the current links hold no link at
  // all, so a current page link makes this answer nothing even if the arguments hold a manifest
  // link.
  if (!link) link = first_link(args);
  if (link && link->kind == AppLink::Kind::Manifest) return link->address;
  return std::nullopt;
}

}  // namespace app
