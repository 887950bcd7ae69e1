/*
 * Decides whether a download follows a redirect by count, host and scheme.
 */
#include "app/downloads/redirect_policy.h"

#include "base/url.h"

namespace app {

base::Status redirect_policy(const RedirectAttempt& attempt) {
  // No earlier addresses: nothing to compare against, so it follows.
  if (attempt.previous.empty()) return {};
  if (attempt.previous.size() > 5) return base::err("리다이렉트가 너무 많다");
  auto first = base::url::Url::parse(attempt.previous.front());
  auto next = base::url::Url::parse(attempt.next);
  // Hosts are compared with the first address, not the latest, so a chain cannot drift host by
  // host.
  if (first && next && first->host() && next->host() && *first->host() == *next->host()) {
    // Refused only when leaving https for another scheme.
    if (first->scheme() != "https" || next->scheme() == "https") return {};
  }
  return base::err("다른 호스트로의 리다이렉트는 따르지 않는다");
}

}  // namespace app
