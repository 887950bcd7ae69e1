/*
 * Tests VireoHandle against the fake engine: open hands a path to the engine, read copies a
 * resource out of an engine buffer, and the package closes when the last shared_ptr share goes.
 * Every test starts from a reset fake, and TearDown checks that every buffer the engine handed out
 * came back. The fake records opened paths, read paths and closes, and can be set to serve, refuse
 * or give an uncopyable resource.
 */
#include "vizavev/vireo/vireo_handle.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/api/fake/fake_vireo_engine.h"

namespace vizavev::vireo {
namespace {

using ::vireo::fake::FakeEngine;

class VireoHandleTest : public ::testing::Test {
 protected:
  void SetUp() override { FakeEngine::reset(); }
  void TearDown() override { EXPECT_TRUE(engine().live_buffers.empty()) << "an engine buffer was not freed"; }
  FakeEngine& engine() { return FakeEngine::get(); }

  // Returns nullptr after recording the failure, so callers assert on the handle before they use
  // it.
  std::shared_ptr<VireoHandle> open_ok() {
    auto h = VireoHandle::open("/books/a.vireo");
    EXPECT_TRUE(h.ok()) << h.error();
    return h.ok() ? h.value() : nullptr;
  }
};

TEST_F(VireoHandleTest, AcceptedPackageReadsAndClosesOnLastRelease) {
  // The explicit length of 15 keeps the embedded NUL, which the copy must keep too.
  engine().serve("OEBPS/ch1.xhtml", std::string("<html>\0x</html>", 15));
  auto handle = open_ok();
  ASSERT_TRUE(handle);
  auto bytes = handle->read("OEBPS/ch1.xhtml");
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  EXPECT_EQ(*bytes, std::string("<html>\0x</html>", 15));
  EXPECT_EQ(engine().read_paths, std::vector<std::string>{"OEBPS/ch1.xhtml"});

  // Closing waits for the last share: dropping one of two copies leaves closes at 0.
  auto second_share = handle;
  handle.reset();
  EXPECT_EQ(engine().closes, 0);
  second_share.reset();
  EXPECT_EQ(engine().closes, 1);
}

TEST_F(VireoHandleTest, PathBytesReachTheEngineUnchanged) {
  // Latin-1 file names are valid on Linux; a lossy conversion would make them unopenable.
  const std::string path = "/books/caf\xE9.vireo";
  auto h = VireoHandle::open(path);
  ASSERT_TRUE(h.ok()) << h.error();
  EXPECT_EQ(engine().opened, std::vector<std::string>{path});
}

// The error is "vireo_epub_open rc=<rc>: <engine text>", followed by " (sdk=0x…)" in upper-case
// hex only when the code is nonzero: 22 gives 0x16, and 0 adds nothing. A byte that is not UTF-8,
// such as 0xFF, becomes U+FFFD. The engine is reset for each case so that one refusal does not
// carry into the next.
TEST_F(VireoHandleTest, RefusedOpenCarriesCodeAndEngineText) {
  struct Case {
    int rc;
    std::string message;
    int code;
    std::string expected;
  } cases[] = {
      {9, "not a readable EPUB", 22, "vireo_epub_open rc=9: not a readable EPUB (sdk=0x16)"},
      {3, "Open fail - invalid package document. Please check.", static_cast<int>(0xD1000009u),
       "vireo_epub_open rc=3: Open fail - invalid package document. Please check. (sdk=0xD1000009)"},
      {3, "engine missing", 0, "vireo_epub_open rc=3: engine missing"},
      {-2, "bad \xFF byte", 0, "vireo_epub_open rc=-2: bad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases) {
    FakeEngine::reset();
    engine().refuse_open(c.rc, c.message, c.code);
    auto h = VireoHandle::open("/books/a.vireo");
    ASSERT_FALSE(h.ok());
    EXPECT_EQ(h.error(), c.expected);
  }
  EXPECT_EQ(engine().closes, 0);
}

// The position is the byte offset of the NUL: "/books/a" is 8 bytes, giving 8, and "a\0b" gives 1.
// Neither call reaches the engine.
TEST_F(VireoHandleTest, NulBytesInPathsNeverReachTheEngine) {
  auto h = VireoHandle::open(std::string("/books/a\0b.vireo", 16));
  ASSERT_FALSE(h.ok());
  EXPECT_EQ(h.error(), "nul byte found in provided data at position: 8");
  EXPECT_TRUE(engine().opened.empty());

  auto handle = open_ok();
  auto r = handle->read(std::string_view("a\0b", 3));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "nul byte found in provided data at position: 1");
  EXPECT_TRUE(engine().read_paths.empty());
}

// An unserved path gets the fake's own refusal (sdk 0x14). A refused read leaves the handle usable
// for the next read.
TEST_F(VireoHandleTest, RefusedReadLeavesTheHandleUsable) {
  engine().refuse_read("empty-path", 4, "Resource path is empty", static_cast<int>(0xD1000009u));
  engine().serve("ok.css", "body{}");
  auto handle = open_ok();
  auto missing = handle->read("not/listed.xhtml");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "vireo_epub_read rc=4: There is no such resource in opf (sdk=0x14)");
  auto empty = handle->read("empty-path");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "vireo_epub_read rc=4: Resource path is empty (sdk=0xD1000009)");
  auto ok = handle->read("ok.css");
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(*ok, "body{}");
}

TEST_F(VireoHandleTest, ZeroLengthResourceIsEmptyAndItsBufferIsFreed) {
  engine().serve("empty.txt", "");
  auto handle = open_ok();
  auto r = handle->read("empty.txt");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->empty());
  // TearDown checks that the one-byte engine buffer went back.
}

// When the copy throws length_error, the engine buffer is still freed. The lock is then poisoned,
// so later reads fail without reaching the engine, and releasing the handle skips the close.
TEST_F(VireoHandleTest, FailedCopyFreesTheBufferPoisonsTheLockAndSkipsTheClose) {
  engine().serve_uncopyable("huge.bin");
  engine().serve("ok.css", "body{}");
  auto handle = open_ok();
  EXPECT_THROW((void)handle->read("huge.bin"), std::length_error);
  EXPECT_TRUE(engine().live_buffers.empty());

  auto after = handle->read("ok.css");
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error(), "poisoned lock: another task failed inside");
  EXPECT_EQ(engine().read_paths, std::vector<std::string>{"huge.bin"});

  handle.reset();
  EXPECT_EQ(engine().closes, 0);
}

}  // namespace
}  // namespace vizavev::vireo
