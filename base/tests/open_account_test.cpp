#include "base/open_account.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/string_index.h"

namespace base {
namespace {

// What a holder takes it gives back when it goes, whichever holder it has moved to by then,
// unless it was kept for the rest of the open.
TEST(OpenAccount, HoldersGiveBackWhatTheyTookWhenTheyGo) {
  OpenAccount account(1000);
  {
    Held first(account);
    EXPECT_TRUE(first.grow(600));
    EXPECT_FALSE(first.grow(401));  // takes nothing
    EXPECT_EQ(account.left(), 400u);
    Held second = std::move(first);
    second.shrink(100);
    EXPECT_EQ(account.left(), 500u);
    Held kept(account);
    ASSERT_TRUE(kept.grow(200));
    kept.keep();
  }
  EXPECT_EQ(account.left(), 800u);
}

// A buffer grows to twice its capacity, or an eighth more when the account cannot give
// that, the larger buffer taken before the old one goes; past that it does not grow.
TEST(OpenAccount, BuffersGrowWithinWhatTheAccountLeaves) {
  OpenAccount account(1000);
  Held held(account);
  std::vector<char> buffer;
  ASSERT_TRUE(make_room(buffer, 100, held));
  buffer.resize(100);
  EXPECT_EQ(buffer.capacity(), 100u);
  ASSERT_TRUE(make_room(buffer, 1, held));  // 200 beside 100
  EXPECT_EQ(buffer.capacity(), 200u);
  buffer.resize(200);
  ASSERT_TRUE(make_room(buffer, 1, held));  // 400 beside 200
  buffer.resize(400);
  EXPECT_EQ(account.left(), 600u);
  ASSERT_TRUE(make_room(buffer, 1, held));  // 800 would not fit beside 400: 450 does
  EXPECT_EQ(buffer.capacity(), 450u);
  buffer.resize(450);
  ASSERT_TRUE(make_room(buffer, 1, held));  // 506 beside 450
  EXPECT_EQ(account.left(), 494u);
  buffer.resize(506);
  EXPECT_FALSE(make_room(buffer, 1, held));  // not even 569 beside 506
  EXPECT_EQ(buffer.capacity(), 506u);
  EXPECT_EQ(account.left(), 494u);
  // One element more would fit the account, yet the buffer could not grow: the refusal
  // says what the buffer asked for beside what the holder could hold.
  EXPECT_EQ(refusal(held, check_manifest_text).text,
            "책에서 만든 문서가 너무 큽니다: 'manifest.json' (1075 바이트, 상한 1000 바이트)");
}

// A buffer that knows the most it will take grows to that and no further, unless it must.
TEST(OpenAccount, ABufferGrowsNoFurtherThanTheMostItWillTake) {
  OpenAccount account(1000);
  Held held(account);
  std::vector<char> buffer;
  ASSERT_TRUE(make_room(buffer, 100, held, 150));
  buffer.resize(100);
  ASSERT_TRUE(make_room(buffer, 1, held, 150));  // 150, not 200
  EXPECT_EQ(buffer.capacity(), 150u);
  EXPECT_EQ(account.left(), 850u);
  buffer.resize(150);
  ASSERT_TRUE(make_room(buffer, 1, held, 150));  // past the most it said: only what it needs
  EXPECT_EQ(buffer.capacity(), 151u);
}

// Strings found by the record standing for them, a later record replacing an earlier one
// for the same string, among many that share their first bytes; the table grows within
// the account.
TEST(StringIndex, FindsEachStringsRecord) {
  std::vector<std::string> strings;
  for (int i = 0; i < 10'000; ++i) strings.push_back("prefix/" + std::to_string(i % 5'000));
  const auto text_of = [&](uint32_t n) { return std::string_view(strings[n]); };
  OpenAccount account;
  Held held(account);
  StringIndex index;
  for (uint32_t n = 0; n < strings.size(); ++n) {
    std::optional<uint32_t> replaced;
    ASSERT_TRUE(index.put(strings[n], n, text_of, held, replaced));
    EXPECT_EQ(replaced, n < 5'000 ? std::nullopt : std::optional<uint32_t>(n - 5'000));
  }
  for (uint32_t n = 5'000; n < strings.size(); ++n) EXPECT_EQ(index.find(strings[n], text_of), n);
  EXPECT_EQ(index.find("prefix/5000", text_of), std::nullopt);
  EXPECT_EQ(held.bytes(), index.bytes());

  OpenAccount small(100);
  Held little(small);
  StringIndex none;
  std::optional<uint32_t> replaced;
  EXPECT_FALSE(none.put(strings[0], 0, text_of, little, replaced));
  EXPECT_EQ(none.find(strings[0], text_of), std::nullopt);
}

}  // namespace
}  // namespace base
