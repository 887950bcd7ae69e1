// Turning failure texts into what the user reads, and errors with causes into one line.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// The fixed Korean sentence for a technical failure text (damaged content, unreachable
// server), or nothing when no pattern occurs in it.
std::optional<std::string> user_message_for_error(std::string_view text);

// The error's own text, then ": " and the text of each cause in turn, from the direct
// cause down (causes are exceptions nested with std::throw_with_nested).
std::string error_chain(const std::exception& error);

}  // namespace app
