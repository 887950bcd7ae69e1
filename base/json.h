// JSON for the reading core and the application. Objects keep their members in ascending
// byte order of keys (std::map), so every object we write is ordered the same way.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.h"

namespace base {

using Json = nlohmann::json;

// Compact JSON text: doubles always carry a fraction ("0.0"), non-finite numbers are
// written as null, and invalid UTF-8 in strings is replaced instead of throwing.
std::string to_json_text(const Json& value);
// The same for a record that keeps its members in the order they were written.
std::string to_json_text(const nlohmann::ordered_json& value);

// Appends `number` to `out` exactly as to_json_text writes it, without building a value.
void append_json_number(std::string& out, double number);

// Strict parse: one JSON value and nothing after it but white space, no byte order mark,
// nesting at most 128 deep. The error is the parser's description.
Result<Json> parse_json_strict(std::string_view text);

}  // namespace base
