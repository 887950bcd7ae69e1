#include "vizavev/formats/smil.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/zip_fixture.h"

namespace vizavev::formats {
namespace {

using test_support::ZipWriter;

const char* kSmil = R"(<?xml version="1.0"?>
<!DOCTYPE smil PUBLIC "-//W3C//DTD SMIL 1.0//EN" "http://www.w3.org/TR/REC-smil/SMIL10.dtd">
<smil><body><seq>
  <par id="p1"><text src="../text/a.html#t1"/><audio src="snd/a.mp3" clip-begin="npt=0s"/></par>
  <par id="p2"><audio src="snd/b.mp3"/></par>
  <text id="t3" src="b.html"/>
  <par id="p4"><text/><text src="c.html#late"/></par>
  <par id="p5"><audio src="snd/a.mp3#x"/><audio/><audio src="snd/b.mp3"/></par>
  <par id="p6"><text src="d.html"/></par>
</seq></body></smil>)";

// Fragments asked of one file, in an account of their own.
Fragments fragments(base::OpenAccount& account, const std::vector<std::string>& asked) {
  Fragments wanted(account);
  for (const std::string& fragment : asked) EXPECT_TRUE(wanted.add(fragment).ok()) << fragment;
  return wanted;
}

TEST(Smil, ResolvesThePointsAskedForAndGivesEveryClip) {
  struct Case {
    std::optional<std::string> fragment;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"p1", "book/text/a.html#t1"},
      {std::nullopt, "book/text/a.html#t1"},  // the root's first text
      {"missing", "book/text/a.html#t1"},     // no such id: the root
      {"p2", std::nullopt},                   // only text at or below the target counts
      {"t3", "book/smil/b.html"},             // the target itself counts
      {"p4", std::nullopt},                   // the first text has no src
      {"p5", std::nullopt},
      {"", "book/text/a.html#t1"},
      {"p6", "book/text/a.html#t1"},  // not asked for: the root
  };
  base::OpenAccount account;
  // Asked twice, a fragment is one point.
  Fragments wanted = fragments(account, {"p1", "missing", "p2", "t3", "p4", "p5", "", "p1"});
  EXPECT_EQ(wanted.size(), 7u);
  auto doc = xml::Document::parse(std::string(kSmil), "book/smil/s.smil", account);
  ASSERT_TRUE(doc.ok()) << doc.error();
  std::vector<std::string> clips;
  auto smil = Smil::read(
      doc->root(), "book/smil", std::move(wanted), [&](std::string_view src) { clips.emplace_back(src); }, account);
  ASSERT_TRUE(smil.ok()) << smil.error();
  // Every src, as written, in document order.
  EXPECT_EQ(clips, (std::vector<std::string>{"snd/a.mp3", "snd/b.mp3", "snd/a.mp3#x", "snd/b.mp3"}));
  for (const auto& c : cases) EXPECT_EQ((*smil)->text_of(c.fragment), c.text) << c.fragment.value_or("(none)");
}

// What the points resolve to is held in the open's account, and given back when the file
// goes: a file whose points it has no room for is refused as a table of contents that
// does not fit, since they go into one.
TEST(Smil, IsRefusedWhenTheOpenHasNoRoomForItsPoints) {
  std::string text = "<smil><body>";
  std::vector<std::string> asked;
  for (int i = 0; i < 1'000; ++i) {
    text += "<par id=\"p" + std::to_string(i) + "\"><text src=\"t" + std::to_string(i) + ".html\"/></par>";
    asked.push_back("p" + std::to_string(i));
  }
  text += "</body></smil>";
  base::OpenAccount account;
  auto doc = xml::Document::parse(text, "s.smil", account);
  ASSERT_TRUE(doc.ok()) << doc.error();
  for (const uint64_t room : {uint64_t{1'000'000}, uint64_t{10'000}}) {
    SCOPED_TRACE(room);
    base::OpenAccount limited(room);
    {
      auto smil = Smil::read(doc->root(), "", fragments(account, asked), nullptr, limited);
      if (room == 10'000) {
        ASSERT_FALSE(smil.ok());
        EXPECT_TRUE(smil.error().starts_with("책에서 만든 문서가 너무 큽니다: 'manifest.json' (")) << smil.error();
        EXPECT_EQ(smil.error_kind(), base::ErrorKind::kTooLarge);
      } else {
        ASSERT_TRUE(smil.ok()) << smil.error();
        EXPECT_EQ((*smil)->text_of("p999"), "t999.html");
        EXPECT_EQ((*smil)->text_of(std::nullopt), "t0.html");
        EXPECT_LT(limited.left(), room);
      }
    }
    EXPECT_EQ(limited.left(), room);
  }
}

TEST(SmilCache, ListsEachClipOnceJoinedToItsFileInTheOrderFilesAreRead) {
  auto fixture = testing::open_zip_fixture(
      ZipWriter()
          .add("b/s1.smil", R"(<smil><audio src="a.mp3"/><audio src="../c.mp3"/><audio src="a.mp3"/></smil>)")
          .add("s2.smil", R"(<smil><audio src="c.mp3"/><audio src="b/a.mp3"/><audio src="d.mp3"/></smil>)")
          .add("bad.smil", "<smil><audio src=\"e.mp3\"/>")
          .add("dtd.smil", R"(<!DOCTYPE smil [<!ENTITY a "x">]><smil><text src="t.html"/></smil>)"));
  publication::BookDocuments documents(fixture.archive);
  base::OpenAccount account;
  DistinctPaths audio(account);
  SmilCache cache(account, &audio);
  for (const char* path : {"b/s1.smil", "s2.smil", "b/s1.smil", "bad.smil", "dtd.smil"}) {
    auto smil = cache.get(documents, path);
    ASSERT_TRUE(smil.ok()) << path << ": " << smil.error();
    ASSERT_NE(*smil, nullptr) << path;
  }
  EXPECT_EQ(audio.list(), (std::deque<std::string>{"b/a.mp3", "c.mp3", "d.mp3"}));
  // A file that does not parse resolves no point.
  EXPECT_EQ(cache.get(documents, "dtd.smil").value()->text_of(std::nullopt), std::nullopt);
  // One that is not there is no file, and costs nothing.
  const uint64_t left = documents.left();
  auto missing = cache.get(documents, "missing.smil");
  ASSERT_TRUE(missing.ok()) << missing.error();
  EXPECT_EQ(*missing, nullptr);
  EXPECT_EQ(documents.left(), left);
}

// A file whose data cannot be read is counted and tried once, however many points name it.
TEST(SmilCache, TriesAFileThatCannotBeReadOnce) {
  auto fixture = testing::open_zip_fixture(ZipWriter().add_raw("s.smil", 0, "<smil/>", 7, 0));
  publication::BookDocuments documents(fixture.archive);
  base::OpenAccount account;
  SmilCache cache(account);
  const uint64_t left = documents.left();
  for (int i = 0; i < 3; ++i) {
    auto smil = cache.get(documents, "s.smil");
    ASSERT_TRUE(smil.ok()) << smil.error();
    EXPECT_EQ(*smil, nullptr);
  }
  EXPECT_EQ(documents.left(), left - 7);
}

// Only the points the book asks for before a file is read are kept, under the file's
// archive path however the href escapes it; the rest resolve as the root does.
TEST(SmilCache, KeepsThePointsAskedForBeforeTheFileIsRead) {
  auto fixture = testing::open_zip_fixture(
      ZipWriter().add("s%20x.smil",
                      R"(<smil><par id="a"><text src="a.html"/></par><par id="b"><text src="b.html"/></par>)"
                      R"(<par id="c"><text src="c.html"/></par></smil>)"));
  publication::BookDocuments documents(fixture.archive);
  base::OpenAccount account;
  SmilCache cache(account);
  ASSERT_TRUE(cache.want("s%2520x.smil", "b").ok());
  auto smil = cache.get(documents, "s%2520x.smil");
  ASSERT_TRUE(smil.ok()) << smil.error();
  ASSERT_NE(*smil, nullptr);
  EXPECT_EQ((*smil)->text_of("b"), "b.html");
  EXPECT_EQ((*smil)->text_of("c"), "a.html");
}

// The points asked of a file are held in the open's account as long as the cache lasts:
// past what it has left, the book is refused as a table of contents that does not fit.
TEST(SmilCache, HoldsThePointsAskedFor) {
  auto fixture = testing::open_zip_fixture(ZipWriter().add("s.smil", "<smil><par/></smil>"));
  publication::BookDocuments documents(fixture.archive);
  base::OpenAccount account;
  {
    SmilCache cache(account);
    ASSERT_TRUE(cache.want("s.smil", std::string(100, 'f')).ok());
    const uint64_t left = account.left();
    EXPECT_LT(left, base::kOpenCeiling);
    // Asked again, it takes nothing more.
    ASSERT_TRUE(cache.want("s.smil", std::string(100, 'f')).ok());
    EXPECT_EQ(account.left(), left);
    auto smil = cache.get(documents, "s.smil");
    ASSERT_TRUE(smil.ok()) << smil.error();
    EXPECT_LT(account.left(), base::kOpenCeiling);
  }
  EXPECT_EQ(account.left(), base::kOpenCeiling);
  base::OpenAccount small(300);
  SmilCache cache(small);
  auto refused = cache.want("s.smil", std::string(200, 'f'));
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().starts_with("책에서 만든 문서가 너무 큽니다: 'manifest.json' (")) << refused.error();
}

}  // namespace
}  // namespace vizavev::formats
