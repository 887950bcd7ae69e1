// Turning failures into what the user reads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace app {

// The fixed Korean sentence for a failure the user can act on (damaged content, unreachable
// server), or nothing for any other failure.
std::optional<std::string> user_message_for_error(base::ErrorKind kind, std::string_view text);

}  // namespace app
