// Opening and reading books under an address-space limit. The limit is process-wide, so
// these tests have their own program; each lowers it after writing its fixture.
#include <gtest/gtest.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/epub_fixture.h"
#include "support/hostile_json.h"
#include "support/hostile_packages.h"
#include "support/large_directories.h"
#include "support/long_href_books.h"
#include "support/zip_fixture.h"
#include "test_support/temp_dir.h"
#include "vizavev/formats/open_any.h"
#include "vizavev/vireo/vireo_handle.h"
#include "vizavev/publication/resource.h"
#include "vizavev/vireo/package_marker.h"

namespace vizavev {
namespace {

using test_support::ZipWriter;

using testing::kMiB;

// Limits the address space to what the process has mapped now plus `headroom`, for as long
// as it lives. What the process freed before is given back first, so that the limit leaves
// no more than `headroom` for what comes.
class MemoryLimit {
 public:
  explicit MemoryLimit(uint64_t headroom) {
    malloc_trim(0);
    getrlimit(RLIMIT_AS, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = mapped_bytes() + headroom;
    setrlimit(RLIMIT_AS, &lowered);
  }
  ~MemoryLimit() { setrlimit(RLIMIT_AS, &saved_); }

 private:
  static uint64_t mapped_bytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
    }
    return 0;
  }
  rlimit saved_{};
};

class UnderMemoryLimit : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
#endif
    // Large blocks each in a mapping of their own, unmapped when freed: the fixtures a test
    // makes and drops before its limit leave no free space in the heap that the limit would
    // not count.
    mallopt(M_MMAP_THRESHOLD, 128 << 10);
  }
};

ZipWriter epub_with_chapter(ZipWriter zip) {
  return zip
      .add("META-INF/container.xml", R"(<container><rootfiles><rootfile full-path="p.opf"/></rootfiles></container>)")
      .add("p.opf", R"(<package xmlns="http://www.idpf.org/2007/opf"><metadata/><manifest>)"
                    R"(<item id="c" href="c.xhtml" media-type="application/xhtml+xml"/></manifest>)"
                    R"(<spine><itemref idref="c"/></spine></package>)");
}

TEST_F(UnderMemoryLimit, ABookWhoseContainerInflatesToGigabytesFailsWithAText) {
  const std::string bomb =
      testing::write_zip_fixture(ZipWriter().add_zeros("META-INF/container.xml", uint64_t{1} << 30), "bomb.epub");
  const std::string big =
      testing::write_zip_fixture(ZipWriter().add_zeros("META-INF/container.xml", 60 * kMiB), "big.epub");
  MemoryLimit limit(80 * kMiB);
  auto refused = formats::open_any(bomb);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().starts_with("문서가 너무 큽니다: 'META-INF/container.xml'")) << refused.error();
  // Under the ceiling, yet more than the memory left: the book fails, not the process.
  auto starved = formats::open_any(big);
  ASSERT_FALSE(starved.ok());
  EXPECT_EQ(starved.error(), formats::kOutOfMemory);
}

TEST_F(UnderMemoryLimit, AChapterTooLargeForTheMemoryLeftFailsAlone) {
  const std::string path = testing::write_zip_fixture(
      epub_with_chapter(ZipWriter().add_zeros("c.xhtml", 60 * kMiB).add_zeros("bomb.xhtml", uint64_t{1} << 30)),
      "chapters.epub");
  auto book = formats::open_any(path);
  ASSERT_TRUE(book.ok()) << book.error();
  MemoryLimit limit(80 * kMiB);
  auto starved = publication::read_resource(*book, "c.xhtml");
  ASSERT_FALSE(starved.ok());
  EXPECT_EQ(starved.error(), "메모리가 부족해 읽을 수 없습니다: c.xhtml");
  auto bomb = publication::read_resource(*book, "bomb.xhtml");
  ASSERT_FALSE(bomb.ok());
  EXPECT_TRUE(bomb.error().starts_with("entry expands too far: ")) << bomb.error();
}

// A navigation document whose doctype names an external DTD may hold references to the
// entities it declares: each one splits the label's text. A tiny book holding thousands
// of them in one label costs little; past what a strict parser takes, the document is
// refused and the book opens without it.
TEST_F(UnderMemoryLimit, ANavigationLabelOfManyEntityReferencesCostsLittle) {
  for (const int references : {10'000, 100'000}) {
    std::string label;
    for (int i = 0; i < references; ++i) label += "&e;";
    const std::string path = testing::write_zip_fixture(
        ZipWriter()
            .add("META-INF/container.xml",
                 R"(<container><rootfiles><rootfile full-path="p.opf"/></rootfiles></container>)")
            .add("p.opf", R"(<package xmlns="http://www.idpf.org/2007/opf"><metadata/><manifest>)"
                          R"(<item id="c" href="c.xhtml" media-type="application/xhtml+xml"/>)"
                          R"(<item id="n" href="n.xhtml" media-type="application/xhtml+xml" properties="nav"/>)"
                          R"(</manifest><spine><itemref idref="c"/></spine></package>)")
            .add("c.xhtml", "<html/>")
            .add("n.xhtml", R"(<!DOCTYPE html SYSTEM "x"><html xmlns:epub="http://www.idpf.org/2007/ops"><body>)"
                            R"(<nav epub:type="toc"><ol><li><a href="c.xhtml">)" +
                                label + "</a></li></ol></nav></body></html>"),
        "refs.epub");
    MemoryLimit limit(32 * kMiB);
    auto book = formats::open_any(path);
    EXPECT_TRUE(book.ok()) << references << ": " << book.error();
  }
}

// A packaged publication's manifest.json or an audiobook's publication.json of the worst
// shapes at the document ceiling (60 MiB of numbers, tiny strings, escapes, empty or nested
// values, members out of order) opens or is refused with its own text, never for want of
// memory, within 512 MiB.
TEST_F(UnderMemoryLimit, TheWorstJsonDocumentsOpenOrAreRefusedWithinTheLimit) {
  for (const auto& [entry, link_key] : {std::pair{"manifest.json", "href"}, std::pair{"publication.json", "url"}}) {
    for (const testing::HostileJson& shape : testing::hostile_json_documents(60 * kMiB, link_key)) {
      SCOPED_TRACE(std::string(entry) + ": " + shape.name);
      const std::string path =
          testing::write_zip_fixture(ZipWriter().add(entry, shape.text()).add("c.xhtml", "<html/>"), "hostile.zip");
      MemoryLimit limit(512 * kMiB);
      auto book = formats::open_any(path);
      EXPECT_TRUE(book.ok() || book.error() != formats::kOutOfMemory);
      std::filesystem::remove(path);
    }
  }
}

// `unit` `count` times.
std::string repeated(std::string_view unit, size_t count) {
  std::string out;
  out.reserve(unit.size() * count);
  for (size_t i = 0; i < count; ++i) out += unit;
  return out;
}

// `unit` a million times.
std::string million(std::string_view unit) { return repeated(unit, 1'000'000); }

ZipWriter epub_with(std::string_view manifest_items, std::string spine, std::string_view spine_attributes = "") {
  return ZipWriter()
      .add("META-INF/container.xml", R"(<container><rootfiles><rootfile full-path="p.opf"/></rootfiles></container>)")
      .add("p.opf", std::string(R"(<package xmlns="http://www.idpf.org/2007/opf"><metadata/><manifest>)") +
                        R"(<item id="c" href="c.xhtml" media-type="application/xhtml+xml"/>)" +
                        std::string(manifest_items) + "</manifest><spine" + std::string(spine_attributes) + ">" +
                        spine + "</spine></package>")
      .add("c.xhtml", "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>x</p></body></html>");
}

// Central directories larger than an open may hold: sparse files of 600 and 1,500 MiB
// whose end record says the directory fills them, and EPUBs of 4 and 8 million empty
// entries (200 and 400 MB of directory). Each is refused from what its end record claims,
// before any of the directory is read, by every road into an archive: opening the book,
// reading its resources, looking for the package marker. A directory of zeros that the
// account could hold (400 MiB) is read as its records arrive, and fails on the first
// within 64 MiB.
TEST_F(UnderMemoryLimit, DirectoriesAreRefusedFromTheirClaimBeforeTheyAreRead) {
  const std::string refusal = "문서가 너무 큽니다: '";
  const struct {
    const char* what;
    std::function<void(const std::filesystem::path&)> write;
    uint64_t headroom;
    std::string error;  // how the book's open fails: the refusal, naming the book, or this
  } cases[] = {
      {"a sparse file of 600 MiB",
       [](const std::filesystem::path& p) {
         testing::write_directory_claim(p, 600 * kMiB, {0, 600 * kMiB - 22, 1});
       },
       512 * kMiB, refusal},
      {"a sparse file of 1,500 MiB",
       [](const std::filesystem::path& p) {
         testing::write_directory_claim(p, 1500 * kMiB, {0, 1500 * kMiB - 22, 1});
       },
       512 * kMiB, refusal},
      {"an EPUB of 4 million empty entries",
       [](const std::filesystem::path& p) { testing::write_empty_entries_epub(p, 4'000'000); }, 512 * kMiB, refusal},
      {"an EPUB of 8 million empty entries",
       [](const std::filesystem::path& p) { testing::write_empty_entries_epub(p, 8'000'000); }, 512 * kMiB, refusal},
      {"a sparse file of 400 MiB",
       [](const std::filesystem::path& p) {
         testing::write_directory_claim(p, 400 * kMiB, {0, 400 * kMiB - 22, 1});
       },
       64 * kMiB, "지원하지 않는 형식 (zip 컨테이너도 PDF도 아님)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path path = test_support::temp_dir_until_exit() / "directory.epub";
    c.write(path);
    {
      MemoryLimit limit(c.headroom);
      auto book = formats::open_any(path.string());
      ASSERT_FALSE(book.ok());
      const std::string error = c.error == refusal ? refusal + path.string() + "' (" : c.error;
      EXPECT_TRUE(book.error().starts_with(error)) << book.error();
      auto archive = zip::Archive::open(path.string());
      ASSERT_FALSE(archive.ok());
      EXPECT_EQ(archive.error_kind() == base::ErrorKind::kTooLarge, c.error == refusal) << archive.error();
      EXPECT_FALSE(vireo::carries_package_marker(path));
    }
    std::filesystem::remove(path);
  }
}

// Books of a few dozen kilobytes whose lists run to a million entries open, and serve their
// manifest and positions, within 512 MiB.
TEST_F(UnderMemoryLimit, AMillionEntriesInAListOpenWithinTheLimit) {
  const struct {
    const char* name;
    ZipWriter zip;
    uint64_t positions;
  } cases[] = {
      {"navigation links",
       epub_with(R"(<item id="n" href="n.xhtml" media-type="application/xhtml+xml" properties="nav"/>)",
                 R"(<itemref idref="c"/>)")
           .add("n.xhtml", "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><nav><ol>" +
                               million(R"(<li><a href="c.xhtml">x</a></li>)") + "</ol></nav></body></html>"),
       1},
      {"NCX points",
       epub_with(R"(<item id="t" href="t.ncx" media-type="application/x-dtbncx+xml"/>)", R"(<itemref idref="c"/>)",
                 R"( toc="t")")
           .add("t.ncx",
                "<ncx><navMap>" + million(R"(<navPoint><content src="c.xhtml"/></navPoint>)") + "</navMap></ncx>"),
       1},
      {"itemrefs", epub_with("", million(R"(<itemref idref="c"/>)")), 1'000'000},
      {"LPF reading-order items",
       ZipWriter().add("publication.json", R"({"readingOrder":[)" + million(R"("a.mp3",)") + R"("a.mp3"]})"), 0},
      {"packaged reading-order items",
       ZipWriter()
           .add("manifest.json", R"({"readingOrder":[)" +
                                     million(R"({"href":"c.xhtml","type":"application/xhtml+xml"},)") +
                                     R"({"href":"c.xhtml","type":"application/xhtml+xml"}]})")
           .add("c.xhtml", "<html/>"),
       1'000'001},
  };
  for (const auto& c : cases) {
    const std::string path = testing::write_zip_fixture(c.zip, "big.epub");
    std::optional<Book> book;
    {
      MemoryLimit limit(512 * kMiB);
      auto opened = formats::open_any(path);
      ASSERT_TRUE(opened.ok()) << c.name << ": " << opened.error();
      book = std::move(opened).value();
      EXPECT_EQ(book->positions.total(), c.positions) << c.name;
      EXPECT_GT(book->positions.text().size(), 0u) << c.name;
    }
    // Every entry is there: a million links to the chapter or the audio file.
    size_t links = 0;
    for (size_t at = 0; (at = book->manifest.find(R"("href":")", at)) != std::string::npos; ++at) ++links;
    EXPECT_GE(links, 1'000'000u) << c.name;
  }
}

// The same EPUB marked for the package engine, which reads it too.
ZipWriter marked(ZipWriter zip) { return zip.add("META-INF/vireodrm.pkgdna", "dna"); }

// Package documents nearly as large as a document may be (64 MiB): 1,266,027 items, or
// 871,390 items each in the spine too, ids and hrefs of seven and six digits. Each book opens within 512 MiB, plain and marked for the
// package engine (which refuses a package document this large, leaving the book to the
// core), every item in its manifest and every itemref in its positions.
TEST_F(UnderMemoryLimit, PackageDocumentsOfAMillionItemsOpenWithinTheLimit) {
  setenv("VIREO_DAT_DIR", (test_support::temp_dir_until_exit() / "dat").c_str(), 1);
  const struct {
    int items;
    bool in_spine;
    int digits;
  } cases[] = {{1'266'027, false, 7}, {871'390, true, 6}};
  for (const auto& c : cases) {
    std::string items, spine;
    items.reserve(static_cast<size_t>(c.items) * 52);
    for (int i = 0; i < c.items; ++i) {
      char id[16];
      std::snprintf(id, sizeof id, "%0*d", c.digits, i);
      if (i == 0) spine = std::string(R"(<itemref idref=")") + id + R"("/>)";
      items += std::string(R"(<item id=")") + id + R"(" href=")" + id + R"(" media-type="a/b"/>)";
      if (c.in_spine && i > 0) spine += std::string(R"(<itemref idref=")") + id + R"("/>)";
    }
    const ZipWriter zip = testing::epub_zip(testing::opf_xml("<dc:title>T</dc:title>", items, spine), "p.opf");
    for (const bool is_marked : {false, true}) {
      SCOPED_TRACE(std::to_string(c.items) + (c.in_spine ? " items in the spine" : " items") +
                   (is_marked ? ", marked" : ""));
      const std::string path = testing::write_zip_fixture(is_marked ? marked(zip) : zip, "items.epub");
      MemoryLimit limit(512 * kMiB);
      auto book = formats::open_any(path);
      ASSERT_TRUE(book.ok()) << book.error();
      size_t listed = 0;
      for (size_t at = 0; (at = book->manifest.find(R"("type":"a/b")", at)) != std::string::npos; ++at) ++listed;
      EXPECT_EQ(listed, static_cast<size_t>(c.items));
      EXPECT_EQ(book->positions.total(), c.in_spine ? static_cast<uint64_t>(c.items) : 1u);
      EXPECT_GT(book->positions.text().size(), 0u);
    }
  }
}

// Books that fill what an open holds at once in one more way each, up to a ceiling: the
// package document's tree beside the items that fill the manifest; a navigation
// document's tree after a manifest that nearly fills it; millions of encryption records, or
// thousands of long ones beside a package the engine holds nearly all it may of;
// a package document that repairs to three times its size; a positions list past its
// ceiling; an archive of a million entries; a package the engine holds nearly all it may
// of. Plain and marked for the package engine, each opens, or is refused with a text,
// within 512 MiB.
TEST_F(UnderMemoryLimit, BooksFullInEveryWayOpenOrAreRefusedWithinTheLimit) {
  setenv("VIREO_DAT_DIR", (test_support::temp_dir_until_exit() / "dat").c_str(), 1);
  const std::string folder(60'000, 'f');
  const std::string chapter = "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>x</p></body></html>";
  const auto items = [](int count, const std::string& extra = "") {
    std::string out;
    for (int i = 0; i < count; ++i) out += testing::item("i" + std::to_string(i), std::to_string(i) + ".xhtml");
    return out + extra;
  };
  const auto in_folder = [&](const std::string& opf_items, const std::string& metadata = "") {
    return testing::epub_zip(testing::opf_xml(metadata, opf_items, R"(<itemref idref="i0"/>)"), folder + "/p.opf")
        .add(folder + "/0.xhtml", chapter);
  };
  const auto plain = [&](const std::string& metadata, const std::string& spine, const std::string& content) {
    return testing::epub_zip(testing::opf_xml(metadata, testing::item("c", "c.xhtml"), spine), "p.opf")
        .add("c.xhtml", content);
  };
  ZipWriter entries = plain("", R"(<itemref idref="c"/>)", chapter);
  for (int i = 0; i < 1'000'000; ++i) entries.add("x/" + std::to_string(i), "", ZipWriter::kStored);
  const std::string links = "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><nav><ol>" +
                            repeated(R"(<li><a href="0.xhtml">x</a></li>)", 1'100'000) + "</ol></nav></body></html>";
  const std::string nav_item = testing::item("n", "n.xhtml", "application/xhtml+xml", R"(properties="nav")");
  std::string long_uri_records;
  for (int i = 0; i < 9'990; ++i) {
    long_uri_records += testing::encrypted_data(std::string(6'000, 'u') + std::to_string(i), testing::kAesAlgorithm);
  }
  long_uri_records = testing::encryption_xml(long_uri_records);
  struct Case {
    const char* what;
    ZipWriter zip;
    std::string refusal;  // how the open fails; empty when the book opens
    std::function<void(const Book&, bool is_marked)> check = nullptr;
    std::string marked_refusal = "";  // how the open of the marked copy fails, when not as the plain one's
  } cases[] = {
      {"a package document of 4.1 million empty elements and 1,550 items in a folder of 60,000 bytes",
       in_folder(items(1'550), repeated("<a/>", 4'100'000)), ""},
      {"a navigation document of 1.1 million links after 1,500 items in a folder of 60,000 bytes",
       in_folder(items(1'500, nav_item)).add(folder + "/n.xhtml", links),
       "책에서 만든 문서가 너무 큽니다: 'manifest.json'"},
      {"encryption.xml of 3.7 million empty records before one that counts",
       plain("", R"(<itemref idref="c"/>)", chapter)
           .add("META-INF/encryption.xml", R"(<encryption xmlns="urn:oasis:names:tc:opendocument:xmlns:container" )"
                                           R"(xmlns:e="http://www.w3.org/2001/04/xmlenc#">)" +
                                               repeated("<e:EncryptedData/>", 3'700'000) +
                                               testing::encrypted_data("c.xhtml", testing::kBase64Algorithm) +
                                               "</encryption>"),
       "", [](const Book& book, bool) { EXPECT_TRUE(book.protection.contains("c.xhtml")); },
       // The engine reads no more records than the package has entries.
       "vireo_epub_open rc=9: 'META-INF/encryption.xml' lists more than 10000 records"},
      {"a package document of 60 MB of invalid UTF-8",
       plain("<dc:title>T</dc:title><!--" + std::string(60'000'000, '\xFF') + "-->", R"(<itemref idref="c"/>)",
             chapter),
       ""},
      {"a million itemrefs of a chapter of 190 KB",
       plain("", repeated(R"(<itemref idref="c"/>)", 1'000'000), "<html>" + std::string(190'000, ' ') + "</html>"),
       "책에서 만든 문서가 너무 큽니다: 'positions.json'"},
      {"an archive of a million entries", std::move(entries), "",
       [](const Book& book, bool is_marked) {
         // The engine's own directory of it would not fit beside the core's.
         if (is_marked) {
           ASSERT_TRUE(book.vireo_error.has_value());
           EXPECT_EQ(book.vireo_error->text, "책을 열 메모리가 모자라 패키지 엔진에 넘기지 않는다");
         }
       }},
      {"a package of 140,000 items whose navigation document has 1.1 million links",
       testing::epub_zip(testing::opf_xml("", items(140'000, nav_item), R"(<itemref idref="i0"/>)"), "p.opf")
           .add("0.xhtml", chapter)
           .add("n.xhtml", links),
       "",
       [](const Book& book, bool is_marked) {
         // The engine holds the package, and the core what is left beside it.
         EXPECT_EQ(std::holds_alternative<VireoSource>(book.source), is_marked);
       }},
      {"the same package beside 9,990 encryption records of URIs of 6,000 bytes",
       testing::epub_zip(testing::opf_xml("", items(140'000), R"(<itemref idref="i0"/>)"), "p.opf")
           .add("0.xhtml", chapter)
           .add("META-INF/encryption.xml", long_uri_records),
       "",
       [](const Book& book, bool is_marked) {
         // What the engine keeps of the records counts before the package is read, which
         // then no longer fits in what the engine may hold.
         if (is_marked) {
           EXPECT_TRUE(std::holds_alternative<ZipSource>(book.source));
           ASSERT_TRUE(book.vireo_error.has_value());
           EXPECT_NE(book.vireo_error->text.find("'p.opf' takes the book's documents past"), std::string::npos)
               << book.vireo_error->text;
         }
       }},
  };
  for (const Case& c : cases) {
    for (const bool is_marked : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (is_marked ? ", marked" : ""));
      const std::string path = testing::write_zip_fixture(is_marked ? marked(c.zip) : c.zip, "full.epub");
      MemoryLimit limit(512 * kMiB);
      auto book = formats::open_any(path);
      const std::string& refusal = is_marked && !c.marked_refusal.empty() ? c.marked_refusal : c.refusal;
      if (refusal.empty()) {
        ASSERT_TRUE(book.ok()) << book.error().substr(0, 500);
        if (c.check) c.check(*book, is_marked);
      } else {
        ASSERT_FALSE(book.ok());
        EXPECT_TRUE(book.error().starts_with(refusal)) << book.error().substr(0, 500);
      }
    }
  }
}

// Books of some 100 KB that repeat one href through a folder of 30,000 bytes 20,000 times,
// by every road into the manifest or the positions list, the package engine's too: each
// would write 300 MB or more, and is refused within 512 MiB, the text held to its ceiling
// as it is written (a DAISY book's clips to what its documents may keep), and the
// positions counted before they are. So is a navigation document
// of a million links in a folder of 60,000 bytes, whose tree (some 280 MB) is held while
// the manifest fills up to its ceiling.
TEST_F(UnderMemoryLimit, HrefsRepeatedThroughALongFolderAreRefusedWithinTheLimit) {
  setenv("VIREO_DAT_DIR", (test_support::temp_dir_until_exit() / "dat").c_str(), 1);
  std::vector<testing::LongHrefBook> books = testing::long_href_books(20'000);
  const std::string folder(60'000, 'f');
  books.push_back({"a million links",
                   epub_with(R"(<item id="n" href=")" + folder +
                                 R"(/n.xhtml" media-type="application/xhtml+xml" properties="nav"/>)",
                             R"(<itemref idref="c"/>)")
                       .add(folder + "/n.xhtml", "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><nav><ol>" +
                                                     million(R"(<li><a href="c.xhtml">x</a></li>)") +
                                                     "</ol></nav></body></html>"),
                   "manifest.json"});
  for (const testing::LongHrefBook& book : books) {
    SCOPED_TRACE(book.what);
    const std::string path = testing::write_zip_fixture(book.zip, "long.zip");
    MemoryLimit limit(512 * kMiB);
    auto opened = formats::open_any(path);
    ASSERT_FALSE(opened.ok());
    const std::string refusal = book.kept_from.empty()
                                    ? std::string("책에서 만든 문서가 너무 큽니다: '") + book.text + "'"
                                    : "책의 문서가 너무 많이 풀립니다: '" + book.kept_from + "'";
    EXPECT_TRUE(opened.error().starts_with(refusal)) << opened.error();
  }
}

// Every structural document of every format, grown to 15 million empty elements (60 MB,
// some 60 KB deflated: a tree of a gigabyte) or, in JSON, to 10 million empty objects
// (30 MB): each is refused within 512 MiB, naming the document, or read without a tree; a
// DAISY book's as more than its documents may read, for its tree counts a quarter of it.
// A book whose navigation, NCX or encryption document is refused opens without it.
TEST_F(UnderMemoryLimit, StructuralDocumentsOfMillionsOfNodesAreReadWithinTheLimit) {
  const std::string elements = repeated("<a/>", 15'000'000);
  const std::string objects = repeated("{},", 10'000'000) + "{}";
  const std::string container = R"(<container><rootfiles><rootfile full-path="p.opf"/></rootfiles></container>)";
  const std::string opf_items = R"(<item id="c" href="c.xhtml" media-type="application/xhtml+xml"/>)";
  const auto opf = [&](const std::string& metadata, const std::string& items, const std::string& spine_attributes) {
    return R"(<package xmlns="http://www.idpf.org/2007/opf"><metadata>)" + metadata + "</metadata><manifest>" +
           opf_items + items + "</manifest><spine" + spine_attributes + R"(><itemref idref="c"/></spine></package>)";
  };
  const std::string chapter = "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>x</p></body></html>";
  const std::string ncc_head = "<html><head><title>T</title></head><body><h1><a href=\"s.smil#p\">x</a></h1>";
  const std::string smil_head = R"(<smil><body><par id="p"><text src="c.html"/></par>)";
  const std::string daisy3_opf_head = R"(<package><metadata><dc:Title>T</dc:Title></metadata><manifest>)"
                                      R"(<item id="d" href="book.xml" media-type="application/x-dtbook+xml"/>)";
  struct Case {
    const char* what;
    ZipWriter zip;
    std::string refusal;  // how the open fails; empty when the book opens
    std::function<void(const Book&)> check = nullptr;
  } cases[] = {
      {"container.xml",
       ZipWriter()
           .add("META-INF/container.xml", "<container>" + elements + container.substr(11))
           .add("p.opf", opf("", "", ""))
           .add("c.xhtml", chapter),
       "문서 구조가 너무 큽니다: 'META-INF/container.xml'"},
      {"package document",
       ZipWriter().add("META-INF/container.xml", container).add("p.opf", opf(elements, "", "")).add("c.xhtml", chapter),
       "문서 구조가 너무 큽니다: 'p.opf'"},
      {"encryption.xml",
       ZipWriter()
           .add("META-INF/container.xml", container)
           .add("META-INF/encryption.xml",
                testing::encryption_xml(testing::encrypted_data("c.xhtml", testing::kBase64Algorithm) + elements))
           .add("p.opf", opf("", "", ""))
           .add("c.xhtml", chapter),
       "", [](const Book& book) { EXPECT_TRUE(book.protection.empty()); }},
      {"navigation document",
       ZipWriter()
           .add("META-INF/container.xml", container)
           .add("p.opf",
                opf("", R"(<item id="n" href="n.xhtml" media-type="application/xhtml+xml" properties="nav"/>)", ""))
           .add("c.xhtml", chapter)
           .add("n.xhtml",
                R"(<html><body><nav><ol><li><a href="c.xhtml">x</a></li></ol>)" + elements + "</nav></body></html>"),
       "", [](const Book& book) { EXPECT_EQ(book.manifest.find(R"("toc")"), std::string::npos); }},
      {"NCX",
       ZipWriter()
           .add("META-INF/container.xml", container)
           .add("p.opf",
                opf("", R"(<item id="t" href="t.ncx" media-type="application/x-dtbncx+xml"/>)", R"( toc="t")"))
           .add("c.xhtml", chapter)
           .add("t.ncx",
                R"(<ncx><navMap><navPoint><content src="c.xhtml"/></navPoint>)" + elements + "</navMap></ncx>"),
       "", [](const Book& book) { EXPECT_EQ(book.manifest.find(R"("toc")"), std::string::npos); }},
      {"ncc.html",
       ZipWriter()
           .add("ncc.html", ncc_head + elements + "</body></html>")
           .add("s.smil", smil_head + "</body></smil>")
           .add("c.html", "<html/>"),
       "책의 문서가 너무 많이 풀립니다: 'ncc.html' ("},
      {"SMIL",
       ZipWriter()
           .add("ncc.html", ncc_head + "</body></html>")
           .add("s.smil", smil_head + elements + "</body></smil>")
           .add("c.html", "<html/>"),
       "책의 문서가 너무 많이 풀립니다: 's.smil' ("},
      {"DAISY 3 package",
       ZipWriter().add("book.opf", daisy3_opf_head + elements + "</manifest></package>").add("book.xml", "<dtbook/>"),
       "책의 문서가 너무 많이 풀립니다: 'book.opf' ("},
      {"DTBook",
       ZipWriter()
           .add("book.opf", daisy3_opf_head + "</manifest></package>")
           .add("book.xml", "<dtbook><book>" + elements + "</book></dtbook>"),
       "책의 문서가 너무 많이 풀립니다: 'book.xml' ("},
      {"LPF publication.json",
       ZipWriter().add("publication.json", R"({"readingOrder":["a.mp3"],"links":[)" + objects + "]}"),
       "문서 구조가 너무 큽니다: 'publication.json'"},
      {"packaged manifest.json links",
       ZipWriter()
           .add("manifest.json",
                R"({"links":[)" + objects + R"(],"readingOrder":[{"href":"c.xhtml","type":"text/html"}]})")
           .add("c.xhtml", chapter),
       "",
       [](const Book& book) {
         EXPECT_TRUE(book.manifest.starts_with(R"({"links":[{},{},)"));
         EXPECT_NE(book.manifest.find(R"({},{},{"href":"manifest.json","rel":"self")"), std::string::npos);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = testing::write_zip_fixture(c.zip, "big.zip");
    MemoryLimit limit(512 * kMiB);
    auto book = formats::open_any(path);
    if (c.refusal.empty()) {
      ASSERT_TRUE(book.ok()) << book.error();
      c.check(*book);
    } else {
      ASSERT_FALSE(book.ok());
      EXPECT_TRUE(book.error().starts_with(c.refusal)) << book.error();
    }
  }
}

// A DAISY book reads its ncc.html, then each SMIL file its headings name, and holds one
// tree at a time: two documents whose trees each take nearly as much as a document may
// (250 MB) open together within 512 MiB, in a book large enough (2 MiB of audio) that its
// documents may read them.
TEST_F(UnderMemoryLimit, ADaisyBookHoldsOneTreeAtATime) {
  const std::string elements = repeated("<a/>", 3'900'000);
  const std::string path = testing::write_zip_fixture(
      ZipWriter()
          .add("ncc.html", R"(<html><head><title>T</title></head><body><h1><a href="s.smil#p">One</a></h1>)" +
                               elements + "</body></html>")
          .add("s.smil", R"(<smil><body><par id="p"><text src="c.html#t"/></par>)" + elements + "</body></smil>")
          .add("c.html", "<html/>")
          .add("a.mp3", std::string(2 * kMiB, '\0'), ZipWriter::kStored),
      "daisy.zip");
  MemoryLimit limit(512 * kMiB);
  auto book = formats::open_any(path);
  ASSERT_TRUE(book.ok()) << book.error();
  EXPECT_NE(book->manifest.find(R"("toc":[{"href":"c.html#t","title":"One"}])"), std::string::npos);
}

// A DAISY book keeps what the points it asks of each SMIL file resolve to: three files of
// 1.5 million ids each (70 KB of file apiece), asked for one point each, would keep 340 MB
// if every id were kept, and keep three points. Headings that ask for 800,000 points of one
// file keep them all. Asked of a file whose tree (256 MB) the open has no room for beside
// them, they refuse the book, naming the file. Each within 512 MiB, in books large enough
// (2 MiB of audio) that their documents may read them.
TEST_F(UnderMemoryLimit, SmilFilesOfMillionsOfIdsAreKeptWithinTheLimit) {
  const std::string audio(2 * kMiB, '\0');
  ZipWriter ids;
  std::string ncc = "<html><head><title>T</title></head><body>";
  for (int file = 0; file < 3; ++file) {
    const std::string name = "s" + std::to_string(file) + ".smil";
    ncc += R"(<h1><a href=")" + name + R"(#p">)" + std::to_string(file) + "</a></h1>";
    std::string smil = R"(<smil><body><par id="p"><text src="c)" + std::to_string(file) + R"(.html#t"/></par>)";
    for (int id = 0; id < 1'500'000; ++id) smil += R"(<par id="q)" + std::to_string(id) + R"("/>)";
    ids.add(name, smil + "</body></smil>").add("c" + std::to_string(file) + ".html", "<html/>");
  }
  ids.add("ncc.html", ncc + "</body></html>").add("a.mp3", audio, ZipWriter::kStored);
  // Headings that ask for `points` points of one SMIL file, each of its own text, the file
  // holding `empty` empty elements besides.
  const auto asked = [&](int points, int empty) {
    std::string headings, pars;
    for (int i = 0; i < points; ++i) {
      headings += R"(<h1><a href="s.smil#q)" + std::to_string(i) + R"(">H</a></h1>)";
      pars += R"(<par id="q)" + std::to_string(i) + R"("><text src="c.html#t)" + std::to_string(i) + R"("/></par>)";
    }
    return ZipWriter()
        .add("ncc.html", "<html><head><title>T</title></head><body>" + headings + "</body></html>")
        .add("s.smil", "<smil><body>" + pars + repeated("<a/>", empty) + "</body></smil>")
        .add("c.html", "<html/>")
        .add("a.mp3", audio, ZipWriter::kStored);
  };
  const struct {
    const char* what;
    ZipWriter zip;
    size_t entries;     // in the table of contents; none when the book is refused
    std::string first;  // the first entry, or the start of the refusal
  } cases[] = {
      {"three files of 1.5 million ids", std::move(ids), 3, R"({"href":"c0.html#t","title":"0"})"},
      {"800,000 points asked of one file", asked(800'000, 0), 800'000, R"({"href":"c.html#t0","title":"H"})"},
      {"800,000 points asked of a file of a larger tree", asked(800'000, 1'400'000), 0,
       "문서 구조가 너무 큽니다: 's.smil' ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = testing::write_zip_fixture(c.zip, "daisy.zip");
    MemoryLimit limit(512 * kMiB);
    auto book = formats::open_any(path);
    if (c.entries == 0) {
      ASSERT_FALSE(book.ok());
      EXPECT_TRUE(book.error().starts_with(c.first)) << book.error();
      continue;
    }
    ASSERT_TRUE(book.ok()) << book.error();
    const size_t toc = book->manifest.find(R"("toc":[)");
    ASSERT_NE(toc, std::string::npos);
    EXPECT_EQ(book->manifest.compare(toc + 7, c.first.size(), c.first), 0) << book->manifest.substr(toc, 100);
    size_t entries = 0;
    for (size_t at = toc; (at = book->manifest.find(R"("title":)", at)) != std::string::npos; ++at) ++entries;
    EXPECT_EQ(entries, c.entries);
  }
}

// DAISY books of many large documents, most a few kilobytes deflated: SMIL files of 16 MB
// of empty elements (each tree near what a document may take) or of distinct ids, SMIL
// files of distinct clips, and DTBooks of empty elements, whose conversion is twice or six
// times their size. What a book's documents read and list is held to what its file allows
// and to 128 MiB, where the densest markup counts four times its size, and what the open
// holds of them (the converted DTBooks) to its account, so each is refused within 512 MiB.
TEST_F(UnderMemoryLimit, DaisyBooksOfManyLargeDocumentsAreReadWithinTheLimit) {
  const std::string empty_elements = repeated("<a/>", 4'000'000);
  std::string ids;
  for (int i = 0; ids.size() < 16 * kMiB; ++i) ids += "<a id=\"" + std::to_string(i) + "\"/>";
  // A DAISY 2.02 book whose headings point into `files` copies of a SMIL file holding
  // `elements`; a large one holds 2 MiB of audio besides.
  const auto daisy202 = [](int files, const std::string& elements, bool large) {
    std::string headings;
    std::vector<std::string> names;
    for (int i = 0; i < files; ++i) {
      names.push_back("s" + std::to_string(i) + ".smil");
      headings += "<h1><a href=\"" + names.back() + "#p\">H</a></h1>";
    }
    ZipWriter zip;
    testing::add_deflated_copies(zip, names,
                                 R"(<smil><body><par id="p"><text src="c.html#t"/></par>)" + elements +
                                     "</body></smil>");
    zip.add("ncc.html", "<html><head><title>T</title></head><body>" + headings + "</body></html>")
        .add("c.html", "<html/>");
    if (large) zip.add("a.mp3", std::string(2 * kMiB, '\0'), ZipWriter::kStored);
    return zip;
  };
  // A DAISY 3 book whose package lists `names` (in its folder) with the media type `type`,
  // its spine too.
  const auto daisy3 = [](ZipWriter zip, const std::vector<std::string>& names, const std::string& type) {
    std::string items, spine;
    for (size_t i = 0; i < names.size(); ++i) {
      items += "<item id=\"i" + std::to_string(i) + "\" href=\"" + names[i] + "\" media-type=\"" + type + "\"/>";
      spine += "<itemref idref=\"i" + std::to_string(i) + "\"/>";
    }
    return zip.add("book.opf", "<package><metadata><dc:Title>T</dc:Title></metadata><manifest>" + items +
                                   "</manifest><spine>" + spine + "</spine></package>");
  };
  ZipWriter clips;
  std::vector<std::string> clip_files;
  for (int f = 0; f < 8; ++f) {
    std::string smil = "<smil><body><seq>";
    for (int i = 0; smil.size() < 4 * kMiB; ++i) smil += "<audio src=\"" + std::to_string(f * 1'000'000 + i) + "\"/>";
    clip_files.push_back("s" + std::to_string(f) + ".smil");
    clips.add(clip_files.back(), smil + "</seq></body></smil>");
  }
  std::vector<std::string> dtbooks;
  for (int i = 0; i < 100; ++i) dtbooks.push_back("d" + std::to_string(i) + ".xml");
  // 100 DTBooks of `elements`.
  const auto dtbook_zip = [&](std::string_view element) {
    ZipWriter zip;
    testing::add_deflated_copies(zip, dtbooks, "<dtbook><book>" + repeated(element, 4'000'000) + "</book></dtbook>");
    return zip;
  };
  const struct {
    const char* what;
    ZipWriter zip;
    std::string refusal;  // the start of the refusal
  } cases[] = {
      {"100 SMIL files of empty elements", daisy202(100, empty_elements, true),
       "책의 문서가 너무 많이 풀립니다: 's2.smil' ("},
      {"SMIL files of distinct ids", daisy202(10, ids, true), "책의 문서가 너무 많이 풀립니다: 's4.smil' ("},
      {"SMIL files of distinct clips", daisy3(clips, clip_files, "application/smil"),
       "책의 문서가 너무 많이 풀립니다: 's4.smil' ("},
      {"DTBooks of empty elements written as pairs of tags",
       daisy3(dtbook_zip("<p/>"), dtbooks, "application/x-dtbook+xml"), "책의 문서가 너무 많이 풀립니다: 'd2.xml' ("},
      {"DTBooks of empty elements written with a class",
       daisy3(dtbook_zip("<x/>"), dtbooks, "application/x-dtbook+xml"), "문서가 너무 큽니다: 'd0.xml' ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = testing::write_zip_fixture(c.zip, "daisy.zip");
    MemoryLimit limit(512 * kMiB);
    auto book = formats::open_any(path);
    ASSERT_FALSE(book.ok());
    EXPECT_TRUE(book.error().starts_with(c.refusal)) << book.error();
  }
}

// The NCX of a DAISY 3 book whose tree is nearly as large as a document's may be (700,000
// entries, 250 MB) is pointed at the converted documents as its table of contents is
// written back, with no tree of that table: within 512 MiB.
TEST_F(UnderMemoryLimit, ADaisy3TableOfContentsIsRewrittenWithinTheLimit) {
  const std::string path = testing::write_zip_fixture(
      ZipWriter()
          .add("book.opf",
               R"(<package><metadata><dc:Title>T</dc:Title></metadata><manifest>)"
               R"(<item id="d" href="book.xml" media-type="application/x-dtbook+xml"/>)"
               R"(<item id="n" href="book.ncx" media-type="application/x-dtbncx+xml"/></manifest></package>)")
          .add("book.xml", R"(<dtbook><book><p id="p">x</p></book></dtbook>)")
          .add("book.ncx",
               "<ncx><navMap>" +
                   repeated(R"(<navPoint><navLabel><text>x</text></navLabel><content src="book.xml#p"/></navPoint>)",
                            700'000) +
                   "</navMap></ncx>"),
      "daisy3.zip");
  MemoryLimit limit(512 * kMiB);
  auto book = formats::open_any(path);
  ASSERT_TRUE(book.ok()) << book.error();
  size_t entries = 0;
  for (size_t at = 0;
       (at = book->manifest.find(R"({"href":"book.converted.xhtml#p","title":"x"})", at)) != std::string::npos;
       ++at) {
    ++entries;
  }
  EXPECT_EQ(entries, 700'000u);
}

// A packaged publication of some 60 KB whose manifest nests one string of 60 MiB 125 levels
// deep (in arrays, in objects whose keys come out of order, in both) opens within 512 MiB,
// its manifest written in order.
TEST_F(UnderMemoryLimit, AStringNestedDeepInTheManifestOpensWithinTheLimit) {
  const struct {
    const char* name;
    std::string_view open, close;
    int depth;
    std::string_view written;  // how the manifest's "metadata" begins
  } shapes[] = {
      {"arrays", "[", "]", 125, R"("metadata":{"title":[[[)"},
      {"objects", R"({"z":)", R"(,"a":0})", 125, R"("metadata":{"title":{"a":0,"z":{"a":0,"z":)"},
      {"arrays and objects", R"([{"z":)", R"(,"a":0}])", 62, R"("metadata":{"title":[{"a":0,"z":[{"a":0,"z":)"},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    std::string path;
    {
      std::string manifest = R"({"readingOrder":[{"type":"text/html","href":"c.xhtml"}],"metadata":{"title":)";
      for (int i = 0; i < shape.depth; ++i) manifest += shape.open;
      manifest += '"' + std::string(60 * kMiB, 'x') + '"';
      for (int i = 0; i < shape.depth; ++i) manifest += shape.close;
      manifest += "}}";
      path = testing::write_zip_fixture(ZipWriter().add("manifest.json", manifest).add("c.xhtml", "<html/>"),
                                        "deep.zip");
    }
    MemoryLimit limit(512 * kMiB);
    auto book = formats::open_any(path);
    ASSERT_TRUE(book.ok()) << book.error();
    EXPECT_NE(book->manifest.find(shape.written), std::string::npos);
  }
}

// Marked packages read through the package engine, each bomb within 512 MiB of address
// space: refused from what it declares, or read as its bytes arrive.
TEST_F(UnderMemoryLimit, EngineBombsAreRefusedWithinTheLimit) {
  setenv("VIREO_DAT_DIR", (test_support::temp_dir_until_exit() / "dat").c_str(), 1);
  struct Case {
    const char* what;
    ZipWriter zip;
    std::string href;
    std::string refusal;  // empty for a book that is served
  } cases[] = {
      {"a chapter of 1 GiB", testing::chapter_bombs(1, 1024 * kMiB), "EPUB/c1.xhtml", "entry expands too far"},
      {"a chapter of 4 GiB", testing::chapter_bombs(1, 4096 * kMiB), "EPUB/c1.xhtml", "entry expands too far"},
      {"a cover of 512 MiB", testing::cover_bomb(512 * kMiB), "EPUB/cover.png", "entry expands too far"},
      {"chapters of 127 MiB", testing::chapter_bombs(8, 127 * kMiB), "EPUB/c5.xhtml", "entry expands too far"},
      {"a chapter of 60 MiB", testing::chapter_bombs(8, 60 * kMiB), "EPUB/c1.xhtml", ""},
      {"a forged size of 6 GiB", testing::forged_size(6144 * kMiB, ZipWriter::kDeflate), "META-INF/big%252Ebin",
       "entry expands too far"},
      {"a forged stored size of 6 GiB", testing::forged_size(6144 * kMiB, ZipWriter::kStored), "META-INF/big%252Ebin",
       "vireo_epub_read rc="},
      {"a manifest of 100,000 items", testing::many_items(100000), "EPUB/c100000.xhtml", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = testing::write_zip_fixture(c.zip, "bomb.epub");
    MemoryLimit limit(512 * kMiB);
    auto book = formats::open_any(path);
    ASSERT_TRUE(book.ok()) << book.error();
    ASSERT_TRUE(std::holds_alternative<VireoSource>(book->source));
    auto bytes = publication::read_resource(*book, c.href);
    if (c.refusal.empty()) {
      EXPECT_TRUE(bytes.ok()) << bytes.error();
    } else {
      ASSERT_FALSE(bytes.ok());
      EXPECT_NE(bytes.error().find(c.refusal), std::string::npos) << bytes.error();
    }
  }
}

// encryption.xml DTDs of a few kilobytes that would cost libxml2 minutes or gigabytes, or
// crash it, in every spelling that would have libxml2 read them: no DTD is read, and a
// package whose encryption.xml cannot be read is refused, saying why. So is one past the
// engine's parser's bounds.
TEST_F(UnderMemoryLimit, EncryptionDtdBombsAreNeverRead) {
  setenv("VIREO_DAT_DIR", (test_support::temp_dir_until_exit() / "dat").c_str(), 1);
  // Four levels of parameter entities, each referencing the one below ten times: libxml2
  // alone never ends.
  std::string nest = "<!ENTITY % p0 '<!--x-->'>";
  for (int level = 1; level <= 4; ++level) {
    nest += "<!ENTITY % p" + std::to_string(level) + " '";
    for (int i = 0; i < 10; ++i) nest += "&#37;p" + std::to_string(level - 1) + ";";
    nest += "'>";
  }
  std::string model = "<!ELEMENT x (a";
  for (int i = 0; i < 3'000'000; ++i) model += "|a";
  std::string defaults;
  for (int i = 0; i < 100'000; ++i) defaults += "<!ATTLIST x a" + std::to_string(i) + " CDATA 'v'>";
  std::string references = "<x>";
  for (int i = 0; i < 300'000; ++i) references += "&e;";
  std::string attributes;
  for (int i = 0; i < 3'000; ++i) attributes += "<x a='&e;'/>";
  std::string undeclared = "<x>";
  for (int i = 0; i < 1'000'000; ++i) undeclared += "&u;";
  const std::string entity = "<!ENTITY e '" + std::string(100'000, 'x') + "'>";
  struct Bomb {
    const char* what;
    std::string subset;
    std::string body;
  };
  const Bomb bombs[] = {
      {"an entity of 100 KB referenced 300,000 times", entity, references + "</x>"},
      {"an entity of 100 KB in 3,000 attribute values", entity, attributes},
      {"a nest of parameter entities", nest + "%p4;", ""},
      {"a content model of three million names", model + ")>", ""},
      {"100,000 attribute defaults for one element", defaults, "<x/>"},
      // libxml2 would spend a quarter of an hour comparing each value with those before it,
      // then overflow the stack freeing them.
      {"an enumeration of 650,000 names in an attribute default",
       "<!ATTLIST x a CDATA \"" + test_support::EnumerationDeclaration(650'000) + "\">", ""},
  };
  struct Case {
    std::string what;
    ZipWriter zip;
    std::string refusal;
  };
  std::vector<Case> cases;
  for (const auto& spelling : test_support::SubsetSpellings()) {
    for (const Bomb& bomb : bombs) {
      cases.push_back(
          {std::string(spelling.shape) + ", " + bomb.what,
           testing::encryption_with_doctype(test_support::Doctype(spelling, "encryption", bomb.subset), bomb.body),
           spelling.malformed ? "'META-INF/encryption.xml' has a malformed document type declaration"
                              : "'META-INF/encryption.xml' has a DTD internal subset"});
    }
  }
  for (const auto& subset : test_support::HostileSubsets(100'000)) {
    cases.push_back({subset.shape, testing::encryption_with_subset(subset),
                     "'META-INF/encryption.xml' has a DTD internal subset"});
  }
  // A document type declaration that declares nothing reads.
  cases.push_back({"a million references to an undeclared entity",
                   testing::encryption_with_doctype("<!DOCTYPE encryption [ ]>", undeclared + "</x>"),
                   "'META-INF/encryption.xml' draws more than 10000 parser errors and warnings"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = testing::write_zip_fixture(c.zip, "bomb.epub");
    MemoryLimit limit(512 * kMiB);
    // The reading core refuses the book before the engine is asked; the engine, asked
    // alone, refuses the package too.
    auto book = formats::open_any(path);
    ASSERT_FALSE(book.ok());
    EXPECT_TRUE(book.error().starts_with("암호화 문서를 읽을 수 없습니다: 'META-INF/encryption.xml' ("))
        << book.error();
    auto engine = vireo::VireoHandle::open(path);
    ASSERT_FALSE(engine.ok());
    EXPECT_EQ(engine.error_kind(), base::ErrorKind::kUnreadableEncryption);
    EXPECT_NE(engine.error().find(c.refusal), std::string::npos) << engine.error();
  }
}

}  // namespace
}  // namespace vizavev
