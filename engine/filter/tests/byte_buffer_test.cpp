/*
 * Checks ByteBuffer's range removal, its exact-size growth and its move assignment. Every buffer
 * is built through Make, so each one carries the wipe flag.
 */
#include "engine/filter/byte_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace vro {
namespace {

ByteBuffer Make(const std::string& text) {
  ByteBuffer buffer(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  // With the wipe flag set, the move check can see that the flag passes to the target.
  buffer.SetWipe(true);
  return buffer;
}

std::string Text(const ByteBuffer& buffer) { return {reinterpret_cast<const char*>(buffer.Data()), buffer.Size()}; }

TEST(ByteBuffer, RemoveBytes) {
  struct Case {
    std::size_t count;
    std::size_t offset;
    std::string expected;
  };
  // The count is clipped to the bytes after the offset, so {50, 7} keeps "0123456". An offset at
  // or past the size of 10 leaves the buffer unchanged, and a count of 0 also changes nothing.
  const Case cases[] = {
      {3, 0, "3456789"},    {10, 0, ""},           {50, 0, ""},           {2, 4, "01236789"}, {50, 7, "0123456"},
      {1, 9, "012345678"},  {5, 10, "0123456789"}, {5, 11, "0123456789"},  // past the end: nothing, not an underflow
      {0, 3, "0123456789"},
  };
  for (const Case& c : cases) {
    ByteBuffer buffer = Make("0123456789");
    buffer.RemoveBytes(c.count, c.offset);
    EXPECT_EQ(Text(buffer), c.expected) << c.count << " at " << c.offset;
    // Spare capacity stays zeroed.
    for (std::size_t i = buffer.Size(); i < buffer.Capacity(); ++i) ASSERT_EQ(buffer.Data()[i], 0) << i;
  }
}

TEST(ByteBuffer, GrowsToTheExactNeedAndKeepsItsContent) {
  ByteBuffer buffer = Make("abc");
  // Capacity equals the size at construction. Adding 4 bytes to 3 grows it to exactly 7, not to a
  // doubled amount.
  EXPECT_EQ(buffer.Capacity(), 3u);
  buffer.AddBytes(reinterpret_cast<const unsigned char*>("defg"), 4);
  EXPECT_EQ(Text(buffer), "abcdefg");
  EXPECT_EQ(buffer.Capacity(), 7u);
  buffer.EnsureCapacity(100);
  EXPECT_EQ(buffer.Capacity(), 100u);
  EXPECT_EQ(Text(buffer), "abcdefg");
  // Capacity gained through EnsureCapacity reads as zero.
  EXPECT_EQ(buffer.Data()[99], 0);

  // A buffer built from null with size 0 still accepts appends.
  ByteBuffer empty(nullptr, 0);
  EXPECT_EQ(empty.Size(), 0u);
  empty.AddBytes(reinterpret_cast<const unsigned char*>("x"), 1);
  EXPECT_EQ(Text(empty), "x");
}

TEST(ByteBuffer, MoveHandsOverStorageAndWipeFlag) {
  ByteBuffer source = Make("content");
  ByteBuffer target = Make("old");
  target = std::move(source);
  EXPECT_EQ(Text(target), "content");
  EXPECT_TRUE(target.Wipe());
  // The moved-from buffer is left null, empty and without the wipe flag.
  EXPECT_EQ(source.Data(), nullptr);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(source.Size(), 0u);
  EXPECT_FALSE(source.Wipe());
}

}  // namespace
}  // namespace vro
