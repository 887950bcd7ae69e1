#include "base/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace base {
namespace {

TEST(JsonText, OrdersKeysByBytesAndWritesNumbersPlainly) {
  Json j = {{"b", 1}, {"a", 0.0}, {"\xC3\xA9", true}, {"Z", 0.25}, {"@context", nullptr}};
  EXPECT_EQ(to_json_text(j), R"({"@context":null,"Z":0.25,"a":0.0,"b":1,"é":true})");
  EXPECT_EQ(to_json_text(Json(std::numeric_limits<double>::quiet_NaN())), "null");
  EXPECT_EQ(to_json_text(Json(std::numeric_limits<double>::infinity())), "null");
  EXPECT_EQ(to_json_text(Json(1.0)), "1.0");
}

TEST(JsonText, AppendsNumbersAsTheTextOfTheValue) {
  const double numbers[] = {0.0,
                            -0.0,
                            1.0,
                            0.25,
                            1.0 / 3.0,
                            2.0 / 3.0,
                            -1.5,
                            1e-4,
                            1.0 / 24700.0,
                            123456789012345.0,
                            1e16,
                            1e300,
                            std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::quiet_NaN(),
                            -std::numeric_limits<double>::infinity()};
  for (double number : numbers) {
    std::string out = "[";
    append_json_number(out, number);
    ASSERT_EQ(out.front(), '[');  // appended, not overwritten
    EXPECT_EQ(out.substr(1), to_json_text(Json(number))) << number;
  }
}

TEST(JsonText, ReplacesInvalidUtf8InsteadOfThrowing) { EXPECT_EQ(to_json_text(Json("a\xFF")), "\"a\xEF\xBF\xBD\""); }

TEST(ParseJsonStrict, AcceptsOneValueOnly) {
  EXPECT_TRUE(parse_json_strict(" {\"a\": [1, 2]} \n").ok());
  EXPECT_FALSE(parse_json_strict("{} x").ok());
  EXPECT_FALSE(parse_json_strict("\xEF\xBB\xBF{}").ok());
  EXPECT_FALSE(parse_json_strict("").ok());
  EXPECT_FALSE(parse_json_strict("{\"a\": \"\xFF\"}").ok());
}

TEST(ParseJsonStrict, LimitsNestingTo128) {
  std::string ok = std::string(128, '[') + std::string(128, ']');
  std::string deep = std::string(129, '[') + std::string(129, ']');
  EXPECT_TRUE(parse_json_strict(ok).ok());
  auto r = parse_json_strict(deep);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "recursion limit exceeded");
  // Brackets inside strings do not count.
  EXPECT_TRUE(parse_json_strict("\"" + std::string(500, '[') + "\"").ok());
}

}  // namespace
}  // namespace base
