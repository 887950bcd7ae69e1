// The texts a remote archive takes from outside before any ZIP byte: the JSON request
// (the input as it is) and a response's header block (the same input read as headers).
// A request either parses, with a URL and no line break or NUL in its method or header
// lines, or is refused with the engine's or jsoncpp's exception; a header block gives a
// length or -1.
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "engine/remote/str_exception.h"
#include "engine/remote/http_exchange.h"
#include "engine/remote/remote_request.h"
#include "fuzz/check.h"

// Debian's jsoncpp is built without frame pointers, so ASan's fast unwinder reads junk
// past its frames, and every junk stack it records for an allocation stays in its stack
// depot: memory grows by about 1 KB a run until an hour's run trips the RSS limit. Two
// frames keep the depot small; re-run a finding with ASAN_OPTIONS=fast_unwind_on_malloc=0
// for whole stacks.
extern "C" const char* __asan_default_options() { return "malloc_context_size=2"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const vro::RemoteRequest request = vro::ParseRemoteRequest(text);
    FUZZ_CHECK(!request.url.empty());
    // Nothing the request says may break a line of the HTTP request.
    FUZZ_CHECK(request.method.find_first_of(std::string("\r\n\0", 3)) == std::string::npos);
    for (const std::string& line : request.header_lines) {
      FUZZ_CHECK(line.find_first_of(std::string("\r\n\0", 3)) == std::string::npos);
    }
    const auto lines = vro::RequestHeaderLines(request, "0-99");
    FUZZ_CHECK(lines.size() == request.header_lines.size() + 2 && lines.back() == "Connection:keep-alive");
  } catch (const StrException&) {
  } catch (const Json::Exception&) {
  }
  FUZZ_CHECK(vro::getContentLength(text) >= -1);
  return 0;
}
