#include "app/library/book_url.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <sstream>
#include <thread>

#include "base/sha256.h"

namespace app {
namespace {

void put_le(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(i < 8 ? static_cast<uint8_t>(v >> (8 * i)) : 0));
}

// Clock, process id, a stack address and the thread's name: enough that two processes, or
// one process started twice, never share a book URL, so the page never reuses a cached
// resource of another run. Nothing relies on it being secret beyond that.
std::string compute_token() {
  std::string input;
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  put_le(input, ns > 0 ? static_cast<uint64_t>(ns) : 0, 16);  // a 128-bit count, high half zero
  put_le(input, static_cast<uint32_t>(getpid()), 4);
  int local = 0;
  put_le(input, reinterpret_cast<uintptr_t>(&local), 8);
  std::ostringstream thread_name;
  thread_name << "ThreadId(" << std::this_thread::get_id() << ")";
  input += thread_name.str();

  return base::sha256_hex(input).substr(0, 32);
}

}  // namespace

const std::string& process_token() {
  static const std::string token = compute_token();
  return token;
}

std::string book_base_url() { return "epub://localhost/" + process_token() + "/"; }

}  // namespace app
