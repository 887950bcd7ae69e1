// JSON documents as an attacker would write a book's manifest.json or publication.json:
// each one repeats a few bytes to about 60 MiB, under the document ceiling, and deflates to
// some hundred kilobytes. Every one of them holds a reading order of one chapter, "c.xhtml"
// (a "url" for publication.json), beside what it piles up.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vizavev::testing {

struct HostileJson {
  std::string name;
  std::function<std::string()> text;  // made when asked for, one document at a time
};

// `unit` repeated to about `size` bytes, separated by `separator`.
inline std::string repeated_to(std::string_view unit, size_t size, std::string_view separator = ",") {
  std::string out;
  const size_t count = size / (unit.size() + separator.size());
  out.reserve(count * (unit.size() + separator.size()));
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out += separator;
    out += unit;
  }
  return out;
}

// `inner` within `depth` pairs of `open` and `close`.
inline std::string nested_in(std::string_view inner, int depth, std::string_view open, std::string_view close) {
  std::string out;
  for (int i = 0; i < depth; ++i) out += open;
  out += inner;
  for (int i = 0; i < depth; ++i) out += close;
  return out;
}

// An object of `members` members (at most a million) that must be put in order, every key
// sharing its first 16 bytes so that they compare long: written from the last key to the
// first, or shuffled.
inline std::string unordered_object(size_t members, bool shuffled = false) {
  std::string out = "{";
  for (size_t i = 0; i < members; ++i) {
    if (i > 0) out += ',';
    const size_t key = shuffled ? i * 1'000'003 % members : members - 1 - i;  // 1000003 is prime
    out += "\"shared-prefix-0-" + std::to_string(key) + "\":0";
  }
  return out + "}";
}

// `documents` of about `size` bytes; `link_key` names an item's address ("href" in a
// manifest, "url" in publication.json).
inline std::vector<HostileJson> hostile_json_documents(size_t size, std::string_view link_key = "href") {
  const std::string chapter = "{\"" + std::string(link_key) + R"(":"c.xhtml","type":"text/html"})";
  const std::string reading_order = R"("readingOrder":[)" + chapter + "]";
  // A document of one chapter with the member "x" holding `value`.
  const auto with_x = [reading_order](const std::string& value) {
    return "{" + reading_order + R"(,"x":)" + value + "}";
  };
  const auto array_of = [size](std::string_view unit) { return "[" + repeated_to(unit, size) + "]"; };
  return {
      {"numbers", [=] { return with_x(array_of("0")); }},
      {"decimals", [=] { return with_x(array_of("1.25")); }},
      // Each written as "100000.0", nearly three times as long.
      {"exponents", [=] { return with_x(array_of("1e5")); }},
      {"long integers", [=] { return with_x(array_of("-12345678901234567")); }},
      {"one long number", [=] { return with_x("0." + std::string(size, '1')); }},
      {"tiny strings", [=] { return with_x(array_of(R"("")")); }},
      {"escapes", [=] { return with_x("\"" + repeated_to(R"(\n)", size, "") + "\""); }},
      {"unicode escapes", [=] { return with_x("\"" + repeated_to(R"(\ud83d\ude00)", size, "") + "\""); }},
      {"empty arrays", [=] { return with_x(array_of("[]")); }},
      {"empty objects", [=] { return with_x(array_of("{}")); }},
      {"nested arrays", [=] { return with_x(array_of(nested_in("", 120, "[", "]"))); }},
      {"nested objects out of order",
       [=] { return with_x(array_of(nested_in("0", 120, R"({"z":)", R"(,"a":0})"))); }},
      {"objects of most members out of order", [=] { return with_x(array_of(unordered_object(10'000))); }},
      // Nearly as many members as an audiobook's tree may hold (256 MiB at 160 bytes a value).
      {"objects of most members shuffled",
       [=] {
         const std::string object = unordered_object(10'000, true);
         return with_x("[" + repeated_to(object, 140 * (object.size() + 1)) + "]");
       }},
      {"too many members", [=] { return "{" + reading_order + "," + repeated_to(R"("a":0)", size) + "}"; }},
      {"reading order of numbers", [=] { return R"({"readingOrder":)" + array_of("0") + "}"; }},
      {"reading order of empty objects", [=] { return R"({"readingOrder":)" + array_of("{}") + "}"; }},
      {"reading order of chapters", [=] { return R"({"readingOrder":)" + array_of(chapter) + "}"; }},
      {"links of empty objects", [=] { return "{" + reading_order + R"(,"links":)" + array_of("{}") + "}"; }},
  };
}

}  // namespace vizavev::testing
