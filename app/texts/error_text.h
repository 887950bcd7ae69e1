// Turning failure texts into what the user reads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace app {

// The fixed Korean sentence for a technical failure text (damaged content, unreachable
// server), or nothing when no pattern occurs in it.
std::optional<std::string> user_message_for_error(std::string_view text);

}  // namespace app
