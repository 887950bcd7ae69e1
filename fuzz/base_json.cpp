// The strict JSON reader against nlohmann's parser, which it stands in for: parse_json_strict
// accepts what nlohmann's parser accepts (nesting at most kStrictJsonDepth deep, no byte
// order mark, no NUL byte) and builds the same tree, written the same way; rewrite_json_strict writes
// that very text, shows the elements of top-level members' arrays in order, and refuses
// only what the strict parse refuses, or an object past kMaxJsonMembers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "fuzz/check.h"

namespace {

// How deep arrays and objects nest in `value`; a scalar is 0.
int depth_of(const base::Json& value) {
  if (!value.is_structured()) return 0;
  int deepest = 0;
  for (const base::Json& child : value) deepest = std::max(deepest, depth_of(child));
  return deepest + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // nlohmann's parser stops at a NUL byte as at the end of the text; the strict reader
  // refuses it wherever it is.
  std::optional<base::Json> expected;
  if (!text.starts_with("\xEF\xBB\xBF") && text.find('\0') == std::string_view::npos) {
    try {
      expected = base::Json::parse(text.begin(), text.end());
      if (depth_of(*expected) > base::kStrictJsonDepth) expected.reset();
    } catch (const base::Json::exception&) {
    }
  }

  const auto parsed = base::parse_json_strict(text);
  FUZZ_CHECK(parsed.ok() == expected.has_value());
  if (!parsed.ok()) {
    FUZZ_CHECK(!parsed.error().empty());
    FUZZ_CHECK(!base::rewrite_json_strict(text).ok());
    return 0;
  }
  const std::string written = base::to_json_text(*parsed);
  FUZZ_CHECK(written == base::to_json_text(*expected));

  // Only members of the top-level object have their elements shown, each array's from 0
  // on (a later member of the same key may hold something else).
  size_t elements = 0, next = 0;
  const auto rewritten =
      base::rewrite_json_strict(text, [&](std::string_view key, size_t index, const std::vector<base::JsonMember>*) {
        FUZZ_CHECK(parsed->is_object() && parsed->contains(key));
        FUZZ_CHECK(index == 0 || index == next);
        next = index + 1;
        ++elements;
      });
  if (!rewritten.ok()) {
    FUZZ_CHECK(rewritten.error().find("members") != std::string::npos);
    return 0;
  }
  FUZZ_CHECK((rewritten->is_object ? base::json_object_text(rewritten->members) : rewritten->text) == written);
  if (!parsed->is_object()) FUZZ_CHECK(elements == 0);
  return 0;
}
