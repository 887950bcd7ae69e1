// The facade over real package files made in the test. Engine start-up, the filter
// manager and the engine log are process-wide, so this program holds the facade's tests
// alone.
#include "engine/api/vro_epub.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "engine/api/file_logger.h"
#include "engine/startup/filter_bridge.h"
#include "test_support/package_builder.h"
#include "test_support/zip_fixture.h"
#include "engine/filter/transform_filter.h"

namespace {

using test_support::Deflate;
using test_support::PackageBuilder;
using vro::testing::TempDir;

// The status the facade and resources return for empty or null input; the tests below expect it by
// this name instead of repeating the number.
constexpr std::int32_t kBadInput = static_cast<std::int32_t>(0xD1000009u);
constexpr auto kAbsolute = VRO_PATH_MODE::AbsolutePath;

// The 7-byte buffer makes every item take several reads, so the resource's read position is
// exercised; the loop stops at the first read that returns 0.
std::string ReadAll(VROResource& resource) {
  std::string out;
  char buffer[7];
  while (const std::size_t n = resource.read(buffer, sizeof buffer)) out.append(buffer, n);
  return out;
}

// The engine log starts once per process, in the data folder the first facade finds.
const TempDir& DataFolder() {
  // Made once per process, so every test and every facade sees the same folder; the variable is
  // set again on each call with the same value.
  static const TempDir dir;
  setenv("VIREO_DAT_DIR", dir.str().c_str(), 1);
  return dir;
}

class VROEPubTest : public ::testing::Test {
 protected:
  // The variable has to be set before a test builds its first facade, because the constructor
  // reads the data path from it.
  void SetUp() override { DataFolder(); }
  std::string Write(const PackageBuilder& package, const std::string& name = "book.epub") {
    package.Write(dir_ / name);
    return dir_ / name;
  }
  // Flushes first so that lines the engine has buffered are in the file; `name` picks which file
  // in the data folder is read.
  static std::string Log(const std::string& name = "vireo.log") {
    vro::FileLogger::getInstance().flush();
    return vro::testing::ReadFile(DataFolder() / name);
  }
  TempDir dir_;
};

// PackageBuilder places items under OEBPS/, so "text/ch1.xhtml" is only found when it is read from
// the document folder; read from the root it resolves to "../text/ch1.xhtml" and gives the
// not-found status 20.
TEST_F(VROEPubTest, PathsResolveFromThePackageRootOrTheDocumentFolder) {
  VROEPub epub(VRO_OPEN_MODE::CommonOpen);
  ASSERT_EQ(epub.open(Write(PackageBuilder().Item("text/ch1.xhtml", "application/xhtml+xml", "ch1"))), 0);
  struct Case {
    std::string path;
    VRO_PATH_MODE mode;
    std::int32_t status;
  } cases[] = {
      {"OEBPS/text/ch1.xhtml", kAbsolute, 0},
      {"/OEBPS/text/ch1.xhtml", kAbsolute, 0},
      {"OEBPS\\text\\ch1.xhtml", kAbsolute, 0},
      {"text/ch1.xhtml", VRO_PATH_MODE::RelativePath, 0},
      {"/text/ch1.xhtml", VRO_PATH_MODE::RelativePath, 0},
      {"text/ch1.xhtml", kAbsolute, 20},
      {"META-INF/container.xml", kAbsolute, 20},
      {"", kAbsolute, kBadInput},
  };
  // The last case must stay the empty path, because the message check after the loop reads that
  // case's error.
  for (const auto& c : cases) {
    std::shared_ptr<VROResource> resource;
    EXPECT_EQ(epub.openVROResourceShared(c.path, resource, c.mode), c.status)
        << c.path << ": " << epub.getLastErrorMsg();
    if (c.status == 0) {
      ASSERT_TRUE(resource);
      EXPECT_EQ(ReadAll(*resource), "ch1");
    }
  }
  EXPECT_STREQ(epub.getLastErrorMsg(), "Resource path is empty");
}

// The three opens of one path must give three distinct objects with their own read positions:
// reading third before first still gives each the whole "abc".
TEST_F(VROEPubTest, EachRequestGetsItsOwnResourceUntilClose) {
  VROEPub epub(VRO_OPEN_MODE::CommonOpen);
  ASSERT_EQ(epub.open(Write(PackageBuilder().Item("a.txt", "text/plain", "abc"))), 0);
  std::shared_ptr<VROResource> first, second, third;
  ASSERT_EQ(epub.openVROResourceShared("OEBPS/a.txt", first, kAbsolute), 0);
  ASSERT_EQ(epub.openVROResourceShared("OEBPS/a.txt", second, kAbsolute), 0);
  ASSERT_EQ(epub.openVROResourceShared("OEBPS/a.txt", third, kAbsolute), 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(ReadAll(*third), "abc");
  EXPECT_EQ(ReadAll(*first), "abc");

  // Raw entries by their archive path, under keys of their own.
  std::shared_ptr<VROResource> raw, raw_again;
  ASSERT_EQ(epub.openSystemResourceShared("/META-INF/container.xml", raw), 0);
  ASSERT_EQ(epub.openSystemResourceShared("META-INF/container.xml", raw_again), 0);
  EXPECT_NE(ReadAll(*raw).find("rootfile"), std::string::npos);
  // The second open of a raw entry that is already held is filed under a numbered key, and the
  // test sees that key as its resolved path.
  EXPECT_EQ(raw_again->resolvedPath(), "META-INF/container.xml_2");
  std::shared_ptr<VROResource> none;
  EXPECT_EQ(epub.openSystemResourceShared("META-INF/none.xml", none), 20);

  // close closes every resource it still holds, so holders that keep their shared pointers
  // afterwards read 0 bytes with the not-open status 18.
  EXPECT_EQ(epub.close(), 0);
  char buffer[4];
  for (auto* r : {first.get(), second.get(), third.get(), raw.get()}) {
    EXPECT_EQ(r->read(buffer, sizeof buffer), 0u);
    EXPECT_EQ(r->getLastError(), 18);
  }
  std::shared_ptr<VROResource> after;
  EXPECT_EQ(epub.openVROResourceShared("OEBPS/a.txt", after, kAbsolute), 18);
}

// The encryption record names the package document itself, and the package is then invalid; the
// facade must come out of this failure closed, so the next open works.
TEST_F(VROEPubTest, AnInvalidPackageLeavesTheFacadeClosedForTheNextOpen) {
  VROEPub epub(VRO_OPEN_MODE::CommonOpen);
  const std::string bad =
      Write(PackageBuilder().Record(
                R"(<enc:EncryptedData><enc:EncryptionMethod Algorithm="x"/><enc:CipherData>)"
                R"(<enc:CipherReference URI="OEBPS/content.opf"/></enc:CipherData></enc:EncryptedData>)"),
            "bad.epub");
  EXPECT_EQ(epub.open(bad), kBadInput);
  EXPECT_STREQ(epub.getLastErrorMsg(), "Open fail - invalid package document. Please check.");
  const std::string good = Write(PackageBuilder().Item("a.txt", "text/plain", "good"), "good.epub");
  ASSERT_EQ(epub.open(good), 0);
  EXPECT_EQ(epub.bookPath(), good);
  // An open facade keeps its package.
  EXPECT_EQ(epub.open(bad), 0);
  EXPECT_EQ(epub.bookPath(), good);

  // Failures are logged on two lines; the message is padded, never cut.
  VROEPub other(VRO_OPEN_MODE::CommonOpen);
  // The 80-character name makes the message longer than 60 columns, so the log check below shows
  // the message is not cut.
  const std::string unreadable = dir_ / (std::string(80, 'm') + ".epub");
  // An archive that holds only a container without a rootfile cannot be opened; the status is 22,
  // which the log writes as 0x16.
  vro::testing::WriteZip(unreadable, {{"META-INF/container.xml", "<container/>"}});
  EXPECT_EQ(other.open(unreadable), 22);
  const std::string log = Log();
  EXPECT_NE(log.find("] " + std::string(48, '*') + "\n"), std::string::npos) << log;
  // The package message is 51 characters long, so it gets 9 spaces of padding to reach 60 columns
  // before the closing quote.
  EXPECT_NE(log.find(
                "0xd1000009 : 'Open fail - invalid package document. Please check.         ', open(vro_epub.cpp:"),
            std::string::npos)
      << log;
  EXPECT_NE(Log().find("0x16 : 'not a readable EPUB file: " + unreadable + "', open(vro_epub.cpp:"), std::string::npos)
      << log;
}

// Four items carry aes128-cbc records and one carries none; the cases check which size getSize
// reports and how many bytes a read returns for each.
TEST_F(VROEPubTest, DeclaredSizesComeFromTheRecordWithinTheExpansionRule) {
  const std::string text(3000, 'p');
  // The padding filter grows every encrypted, uncompressed item by 17 to 32 bytes.
  vro::FilterBridge::RegisterFilter(std::make_shared<vro::filter::TransformFilterVireo>(), {});
  const std::string aes = "http://www.w3.org/2001/04/xmlenc#aes128-cbc";
  // Builds one encryption record for `uri`; an empty `original_length` leaves out the Compression
  // element, so the facade sees no declared length.
  auto record = [&](const std::string& uri, const std::string& original_length) {
    std::string compression;
    if (!original_length.empty()) {
      compression =
          R"(<enc:EncryptionProperties><enc:EncryptionProperty><c:Compression Method="0" OriginalLength=")" +
          original_length + R"("/></enc:EncryptionProperty></enc:EncryptionProperties>)";
    }
    return R"(<enc:EncryptedData><enc:EncryptionMethod Algorithm=")" + aes + R"("/><enc:CipherData>)" +
           R"(<enc:CipherReference URI=")" + uri + R"("/></enc:CipherData>)" + compression + "</enc:EncryptedData>";
  };
  VROEPub epub(VRO_OPEN_MODE::CommonOpen);
  ASSERT_EQ(epub.open(Write(PackageBuilder()
                                .Item("short.xhtml", "application/xhtml+xml", text)
                                .Item("long.xhtml", "application/xhtml+xml", text)
                                .Item("forged.xhtml", "application/xhtml+xml", text)
                                .Item("none.xhtml", "application/xhtml+xml", text)
                                .Item("deflated.xhtml", "application/xhtml+xml", text)
                                .Record(record("OEBPS/short.xhtml", "1234"))
                                .Record(record("OEBPS/long.xhtml", "5000"))
                                .Record(record("OEBPS/forged.xhtml", "99999999"))
                                .Record(record("OEBPS/none.xhtml", "")))),
            0);
  // Text is 3000 bytes, and the filter here adds 24: short reports 1234 and stops there, long
  // reports 5000 but gives only its 3024, none reports and gives 3024, deflated reports 3000.
  struct Case {
    std::string path;
    std::size_t size, read;
  } cases[] = {
      {"OEBPS/short.xhtml", 1234, 1234},           // as declared, even though the item holds more
      {"OEBPS/long.xhtml", 5000, 3000 + 24},       // as declared; the item gives what it holds
      {"OEBPS/none.xhtml", 3000 + 24, 3000 + 24},  // no length: the filtered size, padding included
      {"OEBPS/deflated.xhtml", 3000, 3000},        // not encrypted: no filter applies
  };
  for (const auto& c : cases) {
    std::shared_ptr<VROResource> resource;
    ASSERT_EQ(epub.openVROResourceShared(c.path, resource, kAbsolute), 0) << c.path;
    EXPECT_EQ(resource->getSize(), c.size) << c.path;
    const std::string bytes = ReadAll(*resource);
    EXPECT_EQ(bytes.size(), c.read) << c.path;
    // Only the first min(read, 3000) bytes are compared, because anything past 3000 is filter
    // padding and not text.
    EXPECT_EQ(bytes.substr(0, std::min<std::size_t>(c.read, 3000)),
              text.substr(0, std::min<std::size_t>(c.read, 3000)));
  }
  // A length out of all proportion to the item's bytes is refused before a byte is read.
  std::shared_ptr<VROResource> forged;
  // 99999999 bytes declared from 3000 stored bytes fails the expansion rule, so the open returns
  // 22 before any filtered stream is made.
  EXPECT_EQ(epub.openVROResourceShared("OEBPS/forged.xhtml", forged, kAbsolute), 22);
  EXPECT_STREQ(epub.getLastErrorMsg(), "entry expands too far: 99999999 bytes from 3000 compressed bytes");
  EXPECT_NE(
      Log("vireo.log4").find("OriginalLength, size falls back to compressed length (may be truncated): none.xhtml"),
      std::string::npos);
}

// A facade that was never opened: setEpubFilePath checks only the path, a null resource pointer
// gives kBadInput, and resource opens give the not-open status 18.
TEST_F(VROEPubTest, SmallOperations) {
  VROEPub epub(VRO_OPEN_MODE::CommonOpen);
  EXPECT_EQ(epub.setEpubFilePath(""), kBadInput);
  EXPECT_STREQ(epub.getLastErrorMsg(), "epub file path is emtpy. ");
  EXPECT_EQ(epub.setEpubFilePath(dir_ / "none.epub"), 32);
  EXPECT_STREQ(epub.getLastErrorMsg(), "Input file is can't read.");
  VROResource* none = nullptr;
  EXPECT_EQ(epub.closeResource(none), kBadInput);
  std::shared_ptr<VROResource> resource;
  EXPECT_EQ(epub.openVROResourceShared("a", resource, kAbsolute), 18);
  EXPECT_EQ(epub.clientVersionText(), "Include submodule list: VRO 2.0.10, VRO CORE 2.0.3");
}

// A package that only knows its folder.
class FolderOnlyPackage : public vro::IPackage {
 public:
  explicit FolderOnlyPackage(std::string base) : base_(std::move(base)) {}
  bool isValid() const override { return true; }
  std::string BasePath() const override { return base_; }
  std::shared_ptr<vro::IManifestItem> ManifestItemAtRelativePath(const std::string&) const override { return {}; }
  bool hasResourceAtRelativePath(const std::string&) const override { return false; }
  bool hasResourceAtDirectPath(const std::string&) const override { return false; }
  std::size_t GetFilterChainSize(std::shared_ptr<vro::IManifestItem>) const override { return 0; }
  std::unique_ptr<vro::io::IByteStream> GetFilterChainByteStream(std::shared_ptr<vro::IManifestItem>) const override {
    return {};
  }
  std::unique_ptr<vro::io::IByteStream> GetFilterChainByteStreamRange(
      std::shared_ptr<vro::IManifestItem>) const override {
    return {};
  }
  std::unique_ptr<vro::io::IByteStream> ReadStreamForItemAtPath(const std::string&) const override { return {}; }
  std::unique_ptr<vro::io::ISeekableByteStream> OpenSeekableReader(
      std::shared_ptr<vro::IManifestItem>) const override {
    return {};
  }

 private:
  std::string base_;
};

// Each base is the package's document folder: a path outside it gains "..", an empty or "/" base
// leaves the path as it is, and the folder itself gives ".".
TEST(GetRelativePathTest, PathsFromThePackageRootBecomeRelativeToTheDocumentFolder) {
  struct Case {
    std::string path, base, expected;
  } cases[] = {
      {"OEBPS/text/a.xhtml", "OEBPS/", "text/a.xhtml"},
      {"Images/a.png", "OEBPS/", "../Images/a.png"},
      {"a.xhtml", "", "a.xhtml"},
      {"a.xhtml", "/", "a.xhtml"},
      {"OEBPS", "OEBPS/", "."},
  };
  for (const auto& c : cases) {
    FolderOnlyPackage package(c.base);
    EXPECT_EQ(getRelativePath(c.path, "/books/b.epub", &package), c.expected) << c.path << " in " << c.base;
  }
  // Without a package there is no folder to resolve from, and the result is empty.
  EXPECT_EQ(getRelativePath("OEBPS/a.xhtml", "/books/b.epub", nullptr), "");
}

}  // namespace
