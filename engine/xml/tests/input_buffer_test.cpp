/*
 * Tests the reading path from a byte source into libxml2: how xmlReadDocument treats a UTF-8 byte
 * order mark, and what reaches the caller when a source fails, overclaims or throws. StringSource
 * wraps a MemoryReader so each test picks where reads fail, and its subclasses alter only read or
 * close. The ArchiveXmlReader tests check that an archive read error surfaces as a system_error,
 * that size and position track the entry, and that ParseArchiveEntry refuses an entry the archive
 * lacks.
 */
#include "engine/xml/input_buffer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

#include "engine/xml/tests/memory_archive.h"

namespace vro::xml {
namespace {

using vro::testing::MemoryArchive;
using vro::testing::MemoryReader;

// A source over a string that can fail its reads from an offset on, without going
// through the error handler.
class StringSource : public InputBuffer {
 public:
  // With the default fail_at of npos the reads never fail; past fail_at, MemoryReader's default
  // failure of -1 is returned.
  explicit StringSource(std::string data, std::size_t fail_at = std::string::npos)
      : reader_(std::move(data), fail_at) {}
  std::size_t size() const override { return reader_.TotalSize(); }
  std::size_t position() const override { return reader_.Position(); }
  std::ptrdiff_t read(std::uint8_t* buffer, std::size_t length) override { return reader_.Read(buffer, length); }
  bool close() override { return true; }

 private:
  MemoryReader reader_;
};

// Gives "" for a null document or one without a root, so a failed parse compares equal to ""
// without a crash.
std::string RootName(const std::shared_ptr<Document>& doc) {
  auto root = doc ? doc->Root() : nullptr;
  return root ? root->Name() : "";
}

TEST(InputBuffer, DropsAByteOrderMarkOnlyWhereTheParserWouldChokeOnIt) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* encoding;
    std::string source;
  };
  const Case cases[] = {
      {"utf-8", bom + "<a>x</a>"}, {"UTF-8", bom + "<a>x</a>"},  // the name's case does not matter
      {nullptr, bom + "<a>x</a>"},                               // detected by the parser itself
      {"utf-8", "<a>x</a>"},                                     // the first bytes are content and stay
      {"utf-8", "<a/>"},           {nullptr, "<a>x</a>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.source) + " " + (c.encoding ? c.encoding : "none"));
    StringSource source(c.source);
    auto doc = source.xmlReadDocument("doc.xml", c.encoding, kPackageParseOptions);
    EXPECT_EQ(RootName(doc), "a");
    // Only "<a/>" has no 'x', so its string value is empty.
    EXPECT_EQ(doc->StringValue(), c.source.find('x') == std::string::npos ? "" : "x");
  }
}

// Claims to have delivered more than it was asked for.
class OverclaimingSource : public StringSource {
 public:
  using StringSource::StringSource;
  std::ptrdiff_t read(std::uint8_t* buffer, std::size_t length) override {
    const std::ptrdiff_t count = StringSource::read(buffer, length);
    // Any read that delivers bytes claims 4096 more than the buffer holds; end of input and
    // failures pass through unchanged.
    return count > 0 ? static_cast<std::ptrdiff_t>(length) + 4096 : count;
  }
};

TEST(InputBuffer, SourceFaultsNeverReachTheParserAsData) {
  // The mark check reads three bytes first; the read of the rest fails.
  StringSource failing_after_mark_check("<a>x</a>", 3);
  OverclaimingSource overclaiming("<a>x</a>");
  for (InputBuffer* source :
       {static_cast<InputBuffer*>(&failing_after_mark_check), static_cast<InputBuffer*>(&overclaiming)}) {
    // Neither source may yield a rooted document.
    EXPECT_EQ(RootName(source->xmlReadDocument("doc.xml", "utf-8", kPackageParseOptions)), "");
  }
  // The overclaim is caught with no encoding given and no parse options as well.
  EXPECT_EQ(RootName(OverclaimingSource("<a/>").xmlReadDocument("doc.xml", nullptr, 0)), "");
}

TEST(ArchiveXmlReader, ReadFailureLeavesTheParseWithItsOwnError) {
  // Fail well inside the document, once the parser has built part of the tree.
  std::string xml = "<a>";
  while (xml.size() < 20000) xml += "<b>text</b>";
  xml += "</a>";
  // Reads from byte 9000 on return -7, well inside the 20000-byte document.
  ArchiveXmlReader reader(std::make_unique<MemoryReader>(xml, 9000, -7));
  try {
    reader.xmlReadDocument("doc.xml", nullptr, kPackageParseOptions);
    FAIL() << "a failed archive read must not look like a document";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::error_code(EIO, std::generic_category()));
    // rfind at position 0 checks that the message starts with this prefix.
    EXPECT_EQ(std::string(error.what()).rfind("read: ArchiveReader::Read() returned -7", 0), 0u) << error.what();
  }
}

TEST(ArchiveXmlReader, CountsTheEntrysBytesBeforeAndAfterTheParse) {
  std::string xml = "<a>";
  while (xml.size() < 20000) xml += "<b>text</b>";
  xml += "</a>";
  ArchiveXmlReader reader(std::make_unique<MemoryReader>(xml));
  // Size is the entry's whole length before any read; position starts at 0 and ends at the length.
  EXPECT_EQ(reader.size(), xml.size());
  EXPECT_EQ(reader.position(), 0u);
  ASSERT_TRUE(reader.xmlReadDocument("doc.xml", nullptr, kPackageParseOptions));
  // The parser has read it all and let it go.
  EXPECT_EQ(reader.size(), xml.size());
  EXPECT_EQ(reader.position(), xml.size());
}

TEST(ArchiveXmlReader, RefusesAMissingEntry) {
  const MemoryArchive archive(std::map<std::string, std::string>{{"present.xml", "<a/>"}});
  ParseBudget budget;
  try {
    ParseArchiveEntry(archive, "missing.xml", budget);
    FAIL() << "a missing entry must throw";
  } catch (const std::invalid_argument& error) {
    // A missing entry reaches ArchiveXmlReader as a null reader, which it refuses with this
    // message.
    EXPECT_STREQ(error.what(), "ArchiveXmlReader: Nil ArchiveReader supplied");
  }
  auto doc = ParseArchiveEntry(archive, "present.xml", budget);
  // The document's URL is the entry's path.
  EXPECT_STREQ(reinterpret_cast<const char*>(doc->xmlDocument()->URL), "present.xml");
}

// Throws one recorded exception from read() or close(), to follow it out of libxml2.
class ThrowingSource : public StringSource {
 public:
  // in_close picks whether close or the second read throws.
  ThrowingSource(bool in_close, std::string data) : StringSource(std::move(data)), in_close_(in_close) {}
  std::ptrdiff_t read(std::uint8_t* buffer, std::size_t length) override {
    // The second read, not the first, throws, so the parse has already begun.
    if (!in_close_ && ++reads_ == 2) Throw();
    return StringSource::read(buffer, length);
  }
  bool close() override {
    if (in_close_) Throw();
    return true;
  }
  const void* thrown = nullptr;

 private:
  // The address of the object inside the exception_ptr is recorded before the same pointer is
  // rethrown, so the test can tell whether the caught object is that one.
  [[noreturn]] void Throw() {
    auto error = std::make_exception_ptr(std::runtime_error("source failed"));
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      thrown = &e;
    }
    std::rethrow_exception(error);
  }
  bool in_close_;
  int reads_ = 0;
};

TEST(InputBuffer, AnExceptionFromTheSourceReachesTheCallerUnchanged) {
  std::string xml = "<a>";
  while (xml.size() < 20000) xml += "<b>text</b>";
  // The same check runs once with the throw in read and once in close.
  for (bool in_close : {false, true}) {
    SCOPED_TRACE(in_close ? "close" : "read");
    ThrowingSource source(in_close, xml + "</a>");
    try {
      source.xmlReadDocument("doc.xml", nullptr, kPackageParseOptions);
      FAIL() << "the exception was swallowed";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(&error, source.thrown);  // the very same object
      EXPECT_STREQ(error.what(), "source failed");
    }
  }
}

}  // namespace
}  // namespace vro::xml
