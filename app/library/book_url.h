// The per-run token under which every book URL lies, and the base URL built on it.
#pragma once

#include <string>

namespace app {

// 32 lowercase hex characters, computed once per process (thread-safe) from the clock,
// the process id, a stack address and the thread id, so every run has its own token.
const std::string& process_token();

// "epub://localhost/" + process_token() + "/": what every open command answers.
std::string book_base_url();

}  // namespace app
