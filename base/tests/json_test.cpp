#include "base/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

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

TEST(JsonWriter, WritesStringsAsToJsonTextDoes) {
  std::string every_ascii;
  for (int c = 0; c < 0x80; ++c) every_ascii += static_cast<char>(c);
  const std::string texts[] = {
      "",
      every_ascii,
      "plain",
      "\"quoted\" \\ back / slash",
      "\xC3\xA9 \xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xF0\x9F\x93\x96 \xE2\x80\xA8",  // é, 한국어, a book, U+2028
      "a\xFF",                                                                        // invalid byte
      "\xC3",                                                                         // cut sequence
      "\xC0\xAF overlong, \xED\xA0\x80 surrogate, \xF4\x90\x80\x80 too high",
      "mixed \xE9t\xE9 \" \n with escapes",
  };
  for (const std::string& text : texts) {
    JsonWriter out;
    out.string(text);
    EXPECT_EQ(out.text(), to_json_text(Json(text))) << text;
  }
  // Each awkward byte or sequence at every place of a longer text, where plain ASCII is
  // skipped eight bytes at a time.
  for (const std::string special : {"\"", "\\", "\n", "\x01", "\x1F", " ", "\x7F", "\xC3\xA9", "\xE2\x80\xA8",
                                    "\xF0\x9F\x93\x96", "\xFF", "\xC3", "\xE2\x80", "\x80"}) {
    for (size_t at = 0; at <= 20; ++at) {
      std::string text(20, 'a');
      text.insert(at, special);
      std::string out = "x";
      append_json_string(out, text);
      EXPECT_EQ(out, "x" + to_json_text(Json(text))) << text;
    }
  }
}

TEST(JsonWriter, WritesValuesWithTheirSeparators) {
  JsonWriter out;
  out.begin_object();
  out.key("a");
  out.begin_array();
  out.number(uint64_t{0});
  out.number(std::numeric_limits<uint64_t>::max());
  out.number(0.0);
  out.number(1.0 / 3.0);
  out.number(std::numeric_limits<double>::infinity());
  out.null();
  out.begin_object();
  out.end_object();
  out.begin_array();
  out.end_array();
  out.value(Json{{"z", 1}, {"y", {true, nullptr}}});
  out.raw(R"({"r":1})");
  out.end_array();
  out.member("b", "text");
  out.key("c");
  out.begin_object();
  out.member("d", "");
  out.end_object();
  out.end_object();
  const Json same = {{"a",
                      {0u, std::numeric_limits<uint64_t>::max(), 0.0, 1.0 / 3.0,
                       std::numeric_limits<double>::infinity(), nullptr, Json::object(), Json::array(),
                       Json{{"z", 1}, {"y", {true, nullptr}}}, Json{{"r", 1}}}},
                     {"b", "text"},
                     {"c", {{"d", ""}}}};
  EXPECT_EQ(out.text(), to_json_text(same));
}

TEST(JsonWriter, RewindsToAMarkWithItsSeparator) {
  JsonWriter out;
  out.begin_array();
  const JsonWriter::Mark first = out.mark();
  out.string("dropped");
  out.rewind(first);
  out.string("a");
  const JsonWriter::Mark second = out.mark();
  out.begin_object();
  out.member("x", "dropped");
  out.end_object();
  out.rewind(second);
  out.string("b");
  out.end_array();
  EXPECT_EQ(out.text(), R"(["a","b"])");
  EXPECT_EQ(std::move(out).take(), R"(["a","b"])");
}

// A writer held to a limit keeps everything it wrote before the first write that would
// pass it, and nothing from there on: not that write, not a later one that would fit,
// not a rewind.
TEST(JsonWriter, DropsEveryWriteFromTheFirstThatWouldPassItsLimit) {
  const struct {
    size_t limit;
    std::string_view text;
    std::optional<size_t> overflow;
  } cases[] = {
      {0, "", 1}, {5, "[", 6}, {6, R"(["abc")", 7}, {48, R"(["abc",)", 49}, {49, R"(["abc",7,[1]])", std::nullopt},
  };
  for (const auto& c : cases) {
    JsonWriter value;
    value.raw("[1]");
    JsonWriter out(c.limit);
    out.begin_array();
    out.string("abc");
    const JsonWriter::Mark mark = out.mark();
    out.string(std::string(40, 'd'));
    out.rewind(mark);
    out.number(uint64_t{7});
    out.raw(value);
    out.end_array();
    EXPECT_EQ(out.text(), c.text) << c.limit;
    EXPECT_EQ(out.overflow(), c.overflow) << c.limit;
  }
}

// A value from a writer its limit held back holds back the writer it is written into.
TEST(JsonWriter, TakesOnTheOverflowOfAValueItWrites) {
  JsonWriter value(2);
  value.begin_array();
  value.number(uint64_t{1});
  value.end_array();
  ASSERT_EQ(value.text(), "[1");
  JsonWriter out;
  out.begin_array();
  out.raw(value);
  out.end_array();
  EXPECT_EQ(out.text(), "[");
  EXPECT_TRUE(out.overflow().has_value());
}

// A writer in an account takes each buffer from it before the old one goes, gives it all
// back when it goes, and keeps the text it gives charged. One the account cannot give
// drops the write, and the limit says what the account had left.
TEST(JsonWriter, TakesItsBufferFromAnAccount) {
  OpenAccount account(1 << 20);
  {
    JsonWriter out(std::numeric_limits<size_t>::max(), account);
    out.string(std::string(100'000, 'x'));
    EXPECT_FALSE(out.overflow().has_value());
    EXPECT_LE(account.left(), (uint64_t{1} << 20) - 100'002);
  }
  EXPECT_EQ(account.left(), uint64_t{1} << 20);

  JsonWriter out(std::numeric_limits<size_t>::max(), account);
  out.string(std::string(400'000, 'x'));  // a buffer of 400 KB beside one of 800 KB would not fit
  ASSERT_FALSE(out.overflow().has_value());
  out.string(std::string(400'000, 'y'));
  ASSERT_EQ(out.overflow(), 800'005u);  // the comma, then the string
  EXPECT_EQ(out.limit(), account.left());
  // The text kept is as long as it is, and stays held.
  const std::string text = std::move(out).take();
  EXPECT_EQ(text.size(), 400'003u);
  EXPECT_EQ(account.left(), (uint64_t{1} << 20) - text.size());
}

TEST(ParseJsonStrict, AcceptsOneValueOnly) {
  EXPECT_TRUE(parse_json_strict(" {\"a\": [1, 2]} \n").ok());
  EXPECT_FALSE(parse_json_strict("{} x").ok());
  EXPECT_FALSE(parse_json_strict("\xEF\xBB\xBF{}").ok());
  EXPECT_FALSE(parse_json_strict("").ok());
  EXPECT_FALSE(parse_json_strict("{\"a\": \"\xFF\"}").ok());
  // nlohmann's parser stops reading at a NUL byte; nothing may follow the value.
  EXPECT_FALSE(parse_json_strict(std::string_view("{}\0x", 4)).ok());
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

// The strict reader stands in for nlohmann's parser: it accepts the same texts and reads
// them to the same values, down to the type of each number and the bytes of each string.
TEST(ParseJsonStrict, AcceptsAndReadsWhatNlohmannsParserDoes) {
  std::vector<std::string> texts = {
      // Numbers: integers while they fit, else the nearest double; too large is refused,
      // too small is zero.
      "0", "-0", "-0.0", "1.50", "1e2", "1E+2", "1e-2", "0.1e1", "18446744073709551615", "18446744073709551616",
      "-9223372036854775808", "-9223372036854775809", "123456789012345678901234567890", "1e400", "-1e400", "1e-400",
      "-1e-400", "4.9e-324", "2.4703282292062328e-324", "2.4703282292062327e-324", "1.7976931348623157e308",
      "1.7976931348623159e308", "0.00000000001e318", "1" + std::string(400, '0') + "e-100",
      "0." + std::string(400, '0') + "1e300", "1" + std::string(400, '0'), "0." + std::string(500, '7'), "01", "-",
      "-a", "1.", ".5", "+1", "1e", "1e+", "--1", "0x10", "NaN", "Infinity", "-01", "1.e3", "1e3.5",
      // Strings: escapes, surrogate pairs and UTF-8.
      R"("\u00e9\u00C9\/\b\f\n\r\t\"\\")", R"("\ud83d\ude00")", R"("\ud83d")", R"("\ude00")", R"("\ud83d\u0041")",
      R"("\ud83dx")", R"("\ud83d\")", R"("\u00")", R"("\uZZZZ")", R"("\x")", R"("\u0000")", R"("\")", "\"a\x01b\"",
      "\"\x7F\"", "\"\xC3\xA9\"", "\"\xFF\"", "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"", "\"\xC0\xAF\"",
      "\"\xE2\x82\"", "\"abc", "\"\\", "\"",
      // Literals and structure.
      "true", "tru", "nul", "falsey", "True", "[1,]", "[,1]", R"({"a":1,})", R"({"a" 1})", "{1:2}", "[1 2]", "{}",
      "[]", " [ ] ", "\t\n\r 1 \t\n\r", "\f1", "", " ", "[1]x", R"({"a":1}})", "]", "[[]", "[\xFF]",
      R"({"b":[1,{"d":null,"c":[]}],"a":"x","b":2})", "[" + std::string(5000, ' ') + "]"};
  // Each awkward byte at every place of a string longer than the eight bytes read at once.
  for (const std::string special :
       {"\"", "\\", R"(\n)", R"(\u0041)", R"(\ud83d\ude00)", "\x01", "\xC3\xA9", "\xFF"}) {
    for (size_t at = 0; at <= 18; ++at) {
      texts.push_back("[\"" + std::string(at, 'a') + special + std::string(18 - at, 'b') + "\"]");
    }
  }
  for (const std::string& text : texts) {
    std::optional<Json> expected;
    try {
      expected = Json::parse(text);
    } catch (const Json::exception&) {
    }
    const auto parsed = parse_json_strict(text);
    ASSERT_EQ(parsed.ok(), expected.has_value()) << text << (parsed.ok() ? "" : " -> " + parsed.error());
    if (!parsed.ok()) continue;
    EXPECT_EQ(parsed->type(), expected->type()) << text;
    EXPECT_EQ(to_json_text(*parsed), to_json_text(*expected)) << text;
  }
}

// A refusal says where, by line and column, and what was there; a long number or string is
// not repeated in it.
TEST(ParseJsonStrict, SaysWhereTheTextWentWrong) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {R"({"a":})", "parse error at line 1, column 6: expected a value, found '}'"},
      {"{\n  \"a\": 1\n  \"b\": 2}", "parse error at line 3, column 3: expected ',' or '}', found '\"'"},
      {"[1, 2", "parse error at line 1, column 6: expected ',' or ']', found the end of the text"},
      {"[\xFF]", "parse error at line 1, column 2: expected a value, found byte 0xFF"},
      {"[\"a\nb\"]", "parse error at line 1, column 4: control character in a string (it must be escaped)"},
      {R"(["\ud800"])", "parse error at line 1, column 3: invalid escape in a string"},
      {"[\"\xC3\"]", "parse error at line 1, column 2: invalid UTF-8 in a string"},
      {"[9" + std::string(1000, '9') + "e999]", "parse error at line 1, column 2: number too large"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1 (byte order mark)"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_json_strict(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.error(), c.error);
  }
}

// `inner` inside `depth` pairs of `open` and `close`.
std::string nested(const std::string& inner, int depth, std::string_view open, std::string_view close) {
  std::string out;
  for (int i = 0; i < depth; ++i) out += open;
  out += inner;
  for (int i = 0; i < depth; ++i) out += close;
  return out;
}

// The rewrite gives the very text and errors of a parse and to_json_text, and shows the
// watcher each element of the top-level object's arrays.
TEST(RewriteJsonStrict, WritesWhatTheTreeWouldAndShowsTopLevelArrayElements) {
  const std::string deep = std::string(129, '[') + std::string(129, ']');
  const std::string long_text = "\"" + std::string(1000, 'x') + "\\n\"";
  // Objects whose keys come out of order, one inside the other: some put in order as they
  // close, others (mostly made of objects already put in order) only as the text is taken.
  const std::string unordered = nested(long_text, 125, R"({"z":)", R"(,"a":0,"a":1})");
  const std::string mixed = nested(long_text, 62, R"([{"z":)", R"(,"a":0}])");
  const std::string small_unordered = nested("\"s\"", 6, R"({"z":)", R"(,"a":0})");
  const std::string texts[] = {
      R"({"b":1,"a":{"y":[1,2,{}],"x":null},"a":[true,false],"c":[]})",  // the last of equal keys wins
      R"( { "z" : -0 , "f" : 1.50, "e" : 1e2, "big" : 18446744073709551616, "n" : -9223372036854775809 } )",
      R"({"u":"\u00e9\ud83d\ude00\n\"q\\","\u0001k":"\u001f","\u00e9":1,"é":2,"Z":3})",
      R"([{"b":1,"a":2},"x",3.25,[[]]])",
      "\"just a string\"",
      "42",
      "null",
      "{}",
      "[]",
      deep,
      std::string(128, '[') + std::string(128, ']'),
      "\xEF\xBB\xBF{}",
      "{\"a\":1} x",
      "{\"a\":}",
      "[1e400]",
      "\"bad \xFF byte\"",
      "",
      R"({"metadata":{"title":)" + nested(long_text, 125, "[", "]") + "}}",
      R"({"metadata":)" + nested(long_text, 125, R"({"a":)", "}") + "}",
      R"({"metadata":)" + unordered + "}",
      R"({"metadata":)" + mixed + "}",
      mixed,
      R"({"m":[)" + small_unordered + "," + small_unordered + R"(],"n":{"b":)" + unordered + R"(,"a":)" +
          nested(long_text, 2, "[", "]") + "}}",
      R"({"metadata":)" + nested(R"({"a":})", 62, R"([{"z":)", R"(,"a":0}])") + "}",
      R"({"m":)" + unordered + R"(,"n":})",
      nested("1", 65, R"([{"z":)", "}]"),
  };
  for (const std::string& text : texts) {
    const auto tree = parse_json_strict(text);
    const auto rewritten = rewrite_json_strict(text);
    ASSERT_EQ(rewritten.ok(), tree.ok()) << text;
    if (!tree.ok()) {
      EXPECT_EQ(rewritten.error(), tree.error()) << text;
      continue;
    }
    EXPECT_EQ(rewritten->is_object, tree->is_object()) << text;
    const std::string written = rewritten->is_object ? json_object_text(rewritten->members) : rewritten->text;
    EXPECT_EQ(written, to_json_text(*tree)) << text;
  }

  // An element holding objects out of order, the outer one recorded as it closes.
  const std::string text_100 = "\"" + std::string(100, 's') + "\"";
  const std::string ordered_y = R"({"a":0,"z":{"a":0,"z":)" + text_100 + "}}";
  std::vector<std::string> seen;
  const auto watched =
      rewrite_json_strict(R"({"r":[{"b":1,"a":2},3,[4,{"deep":1}],{"y":)" +
                              nested(text_100, 2, R"({"z":)", R"(,"a":0})") +
                              R"(,"x":1}],"s":{"t":[{"no":1}]},"r2":[],"q":{"k":1}})",
                          [&](std::string_view key, size_t index, const std::vector<JsonMember>* members) {
                            std::string line = std::string(key) + " " + std::to_string(index);
                            for (const JsonMember& m : members ? *members : std::vector<JsonMember>())
                              line += " " + m.key + "=" + m.value;
                            seen.push_back(line);
                          });
  ASSERT_TRUE(watched.ok()) << watched.error();
  EXPECT_EQ(seen, (std::vector<std::string>{"r 0 a=2 b=1", "r 1", "r 2", "r 3 x=1 y=" + ordered_y}));
  ASSERT_EQ(watched->members.size(), 4u);
  EXPECT_EQ(watched->members[0].key, "q");
  EXPECT_EQ(watched->members[1].value, R"([{"a":2,"b":1},3,[4,{"deep":1}],{"x":1,"y":)" + ordered_y + "}]");
}

// Sorting an object costs the log of its members for each, so the rewrite refuses an object
// of more than kMaxJsonMembers (or the bound it is given), at the top level or within, as
// the strict parse does when asked to; the rewrite stops as soon as the text it writes
// passes its limit.
TEST(RewriteJsonStrict, RefusesAnObjectOfTooManyMembersAndATextPastItsLimit) {
  // Keys written from the last to the first, sharing more than the eight bytes compared
  // at once.
  const auto object_of = [](size_t members) {
    std::string out = "{";
    for (size_t i = members; i-- > 0;) out += "\"shared-prefix-" + std::to_string(i) + "\":0" + (i > 0 ? "," : "");
    return out + "}";
  };
  for (const std::string& text : {object_of(kMaxJsonMembers), "[" + object_of(kMaxJsonMembers) + "]"}) {
    const auto rewritten = rewrite_json_strict(text);
    ASSERT_TRUE(rewritten.ok()) << rewritten.error();
    const std::string written = rewritten->is_object ? json_object_text(rewritten->members) : rewritten->text;
    EXPECT_EQ(written, to_json_text(*parse_json_strict(text)));
  }
  for (const std::string& text : {object_of(kMaxJsonMembers + 1), "[" + object_of(kMaxJsonMembers + 1) + "]"}) {
    const auto rewritten = rewrite_json_strict(text);
    ASSERT_FALSE(rewritten.ok());
    EXPECT_TRUE(rewritten.error().ends_with(": an object holds more than 10000 members")) << rewritten.error();
    EXPECT_EQ(parse_json_strict(text, kMaxJsonMembers).error(), rewritten.error());
    EXPECT_TRUE(parse_json_strict(text).ok());
    // A reader that allows one member more takes it.
    const auto allowed = rewrite_json_strict(text, nullptr, kStrictJsonDepth, kMaxJsonMembers + 1);
    ASSERT_TRUE(allowed.ok()) << allowed.error();
    EXPECT_EQ(allowed->is_object ? json_object_text(allowed->members) : allowed->text,
              to_json_text(*parse_json_strict(text)));
  }

  // "[100000.0,100000.0]" is 19 bytes; the second number passes a limit of 18.
  EXPECT_TRUE(rewrite_json_strict("[1e5,1e5]", nullptr, kStrictJsonDepth, kMaxJsonMembers, 19).ok());
  const auto past = rewrite_json_strict("[1e5,1e5]", nullptr, kStrictJsonDepth, kMaxJsonMembers, 18);
  ASSERT_FALSE(past.ok());
  EXPECT_EQ(past.error(), "the text written passes 18 bytes");
  const auto members_past =
      rewrite_json_strict(R"({"a":1e5,"b":1e5})", nullptr, kStrictJsonDepth, kMaxJsonMembers, 10);
  ASSERT_FALSE(members_past.ok());
  EXPECT_EQ(members_past.error(), "the text written passes 10 bytes");
}

// An array as the JSON layer writes it, element by element: commas, brackets, quotes and
// backslashes inside strings and nested values split nothing.
TEST(ForEachJsonElement, GivesEachElementOfAWrittenArray) {
  const struct {
    const char* array;
    std::vector<std::string> elements;
  } cases[] = {
      {"[]", {}},
      {"[1]", {"1"}},
      {R"([{},[],"",null])", {"{}", "[]", R"("")", "null"}},
      {R"([{"a":[1,{"b":[2,3]}]},"x,]y",[[],{}],"q\"],[\\",-1.5e3])",
       {R"({"a":[1,{"b":[2,3]}]})", R"("x,]y")", "[[],{}]", R"("q\"],[\\")", "-1.5e3"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> seen;
    for_each_json_element(c.array, [&](std::string_view element) { seen.emplace_back(element); });
    EXPECT_EQ(seen, c.elements) << c.array;
  }
}

}  // namespace
}  // namespace base
