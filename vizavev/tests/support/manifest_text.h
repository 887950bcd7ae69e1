// The manifest and positions texts of a Book read back as JSON values, for tests that
// look inside them. Each text must be exactly what the JSON layer writes for the value it
// reads back as (keys in ascending order, the same number forms), so every test that
// looks inside also checks how the text was written.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "base/json.h"
#include "vizavev/book.h"

namespace vizavev::testing {

inline base::Json parse_written_json(std::string_view text) {
  base::Json value = base::Json::parse(text);
  EXPECT_EQ(base::to_json_text(value), text) << "not written as the JSON layer writes this value";
  return value;
}

inline base::Json manifest_of(const Book& book) { return parse_written_json(book.manifest); }

inline base::Json positions_of(const publication::PositionsList& positions) {
  return parse_written_json(positions.text());
}

}  // namespace vizavev::testing
