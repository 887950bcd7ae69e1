#include "base/json.h"

#include <cmath>

namespace base {

std::string to_json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string to_json_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void append_json_number(std::string& out, double number) {
  if (!std::isfinite(number)) {
    out += "null";
    return;
  }
  // The conversion dump itself uses for doubles, into a buffer of the size dump gives it.
  char buffer[64];
  out.append(buffer, nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, number));
}

namespace {

constexpr int kMaxDepth = 128;

// True when arrays and objects nest deeper than kMaxDepth. Scans the raw text so that a
// hostile document cannot drive the parser's recursion.
bool too_deep(std::string_view text) {
  int depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

}  // namespace

Result<Json> parse_json_strict(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return err("expected value at line 1 column 1 (byte order mark)");
  if (too_deep(text)) return err("recursion limit exceeded");
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    return err(e.what());
  }
}

}  // namespace base
