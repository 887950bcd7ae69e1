// Which redirects a book download follows: at most 5, and only on the first address's
// host, never from https down to another scheme.
#pragma once

#include "app/http/http_client.h"

namespace app {

// Follow, or refuse with "리다이렉트가 너무 많다" (a sixth redirect) or
// "다른 호스트로의 리다이렉트는 따르지 않는다" (another host, a missing host, or https to
// a weaker scheme on the same host).
base::Status redirect_policy(const RedirectAttempt& attempt);

}  // namespace app
