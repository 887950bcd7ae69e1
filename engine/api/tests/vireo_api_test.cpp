// The flat interface over real package files made in the test. Engine start-up and the
// engine log are process-wide, so this program holds the flat interface's tests alone.
#include "engine/api/vireo_api.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "engine/api/status.h"
#include "test_support/package_builder.h"
#include "test_support/zip_fixture.h"

namespace vro {
namespace {

using test_support::Deflate;
using test_support::PackageBuilder;
using testing::TempDir;

// Kept as an int so it compares directly with vireo_last_error_code() and with the status values
// in the tables below.
constexpr int kBadInput = static_cast<int>(0xD1000009u);

// One read's outcome: the return code, the bytes, and the error text and code taken right after
// that call.
struct Read {
  int rc;
  std::string bytes, error;
  int code;
};

// The buffer and length start as non-null 1 and 99, so a failing read is shown to reset both to
// nullptr and 0. On success the bytes are copied out, then released with vireo_free.
Read read(vireo_handle* handle, const std::string& path) {
  uint8_t* buffer = reinterpret_cast<uint8_t*>(1);
  size_t length = 99;
  const int rc = vireo_epub_read(handle, path.c_str(), &buffer, &length);
  // The error state is captured before anything else can call the interface on this thread and
  // replace it.
  Read r{rc, "", vireo_last_error(), vireo_last_error_code()};
  if (rc == 0) {
    EXPECT_NE(buffer, nullptr);
    r.bytes.assign(reinterpret_cast<char*>(buffer), length);
    vireo_free(buffer);
  } else {
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(length, 0u);
  }
  return r;
}

class VireoApiTest : public ::testing::Test {
 protected:
  // data_ is static, so every test in the process points the engine at the same data folder.
  void SetUp() override { setenv("VIREO_DAT_DIR", data_.str().c_str(), 1); }
  // Open overwrites handle_, so only the most recently opened handle is closed here; tests that
  // open several close the others themselves.
  void TearDown() override {
    if (handle_) {
      EXPECT_EQ(vireo_epub_close(handle_), 0);
    }
  }
  vireo_handle* Open(const PackageBuilder& package, const std::string& name = "book.epub") {
    package.Write(dir_ / name);
    EXPECT_EQ(vireo_epub_open((dir_ / name).c_str(), &handle_), 0) << vireo_last_error();
    return handle_;
  }
  static inline const TempDir data_;  // the engine log starts once per process
  TempDir dir_;
  vireo_handle* handle_ = nullptr;
};

// Statuses 20, 288 and 6400 always map to 4, and 22 and 32 always map to 9. Every other status
// takes the caller's default, for example 18 gives 3 with VIREO_ERR_OPEN but 4 with
// VIREO_ERR_READ.
TEST(VireoStatusTest, EveryStatusMapsToTheCallersCodeUnlessItNamesAResourceOrAFile) {
  struct Case {
    int status, on_open, on_read;
  } cases[] = {
      {0, 3, 4},
      {18, 3, 4},
      {20, 4, 4},
      {22, 9, 9},
      {32, 9, 9},
      {288, 4, 4},
      {6144, 3, 4},
      {6400, 4, 4},
      {kBadInput, 3, 4},
      {static_cast<int>(0xD1000027u), 3, 4},
      {static_cast<int>(0xCCCC0000u), 3, 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vireo_map_status(c.status, VIREO_ERR_OPEN), c.on_open) << c.status;
    EXPECT_EQ(vireo_map_status(c.status, VIREO_ERR_READ), c.on_read) << c.status;
  }
}

TEST_F(VireoApiTest, ResourcesAreFoundFromThePackageRoot) {
  vireo_handle* handle = Open(PackageBuilder()
                                  .Item("ch1.xhtml", "application/xhtml+xml", "<html>one</html>")
                                  .Item("empty.txt", "text/plain", "")
                                  .Manifest("../Images/pic.png", "image/png")
                                  .Entry("Images/pic.png", std::string("\x89PNG\0\1", 6))
                                  .Manifest("../../../../media/imgs/a.jpg", "image/jpeg")
                                  .Entry("media/imgs/a.jpg", "jpeg")
                                  .Entry("OEBPS/unlisted.txt", "not in the manifest")
                                  .Entry("secret.txt", "beside the package document's folder"));
  const std::string not_in_opf = "There is no such resource in opf";
  struct Case {
    std::string path;
    int rc;
    std::string bytes_or_error;
    int code;
  } cases[] = {
      {"OEBPS/ch1.xhtml", 0, "<html>one</html>", 0},
      {"/OEBPS/ch1.xhtml", 0, "<html>one</html>", 0},
      {"OEBPS\\ch1.xhtml", 0, "<html>one</html>", 0},
      {"Images/pic.png", 0, std::string("\x89PNG\0\1", 6), 0},
      // ".." steps are held at the package's root, as in a URL, in the manifest and in
      // the request alike.
      {"media/imgs/a.jpg", 0, "jpeg", 0},
      {"../../media/imgs/a.jpg", 0, "jpeg", 0},
      {"OEBPS/../../../media/./imgs/a.jpg", 0, "jpeg", 0},
      {"OEBPS/empty.txt", 0, "", 0},
      {"OEBPS/unlisted.txt", 4, not_in_opf, 20},
      {"META-INF/container.xml", 4, not_in_opf, 20},
      {"OEBPS/missing.xhtml", 4, "There is no such resource in ePub. res path: OEBPS/missing.xhtml, mode: [absolute]",
       20},
      {"", 4, "Resource path is empty", kBadInput},
      {"../../../../etc/passwd", 4, "", 20},
      {"OEBPS/../../book.epub", 4, "", 20},
  };
  // Leading "/" and "\\" separators are normalised. ".." stops at the package root, so
  // "../../media/imgs/a.jpg" reaches media/imgs/a.jpg, and "../../../../etc/passwd" becomes
  // etc/passwd inside the package, which is not found (20). Entries that the manifest does not
  // list fail with the generic message, and an empty path gives kBadInput.
  for (const auto& c : cases) {
    const Read r = read(handle, c.path);
    EXPECT_EQ(r.rc, c.rc) << c.path << ": " << r.error;
    EXPECT_EQ(r.code, c.code) << c.path;
    if (c.rc == 0) {
      EXPECT_EQ(r.bytes, c.bytes_or_error) << c.path;
      EXPECT_EQ(r.error, "") << c.path;
    } else if (!c.bytes_or_error.empty()) {
      EXPECT_EQ(r.error, c.bytes_or_error) << c.path;
    } else {
      EXPECT_FALSE(r.error.empty()) << c.path;
    }
  }
}

TEST_F(VireoApiTest, AFolderPackageNeverReadsBesideItself) {
  const std::string folder = dir_ / "unpacked";
  PackageBuilder()
      .Manifest("../../../media/a.txt", "text/plain")
      .Entry("media/a.txt", "inside")
      .Manifest("../../../secret.txt", "text/plain")
      .WriteFolder(folder);
  testing::WriteFile(dir_ / "secret.txt", "beside the folder");
  ASSERT_EQ(vireo_epub_open(folder.c_str(), &handle_), 0) << vireo_last_error();
  EXPECT_EQ(read(handle_, "media/a.txt").bytes, "inside");
  EXPECT_EQ(read(handle_, "OEBPS/../../media/a.txt").bytes, "inside");
  // Each path is held at the folder's root. "../unpacked/media/a.txt" becomes unpacked/media/a.txt
  // inside the folder, which does not exist, and the listed ../../../secret.txt resolves inside
  // the folder, never to the file beside it.
  for (const char* path : {"secret.txt", "../secret.txt", "OEBPS/../../secret.txt", "../unpacked/media/a.txt"}) {
    const Read r = read(handle_, path);
    EXPECT_EQ(r.rc, 4) << path;
    EXPECT_EQ(r.bytes, "") << path;
  }
}

TEST_F(VireoApiTest, PackageDocumentAtTheRoot) {
  // With the package document at the root, the href base is empty, so items resolve from the
  // archive root.
  vireo_handle* handle = Open(PackageBuilder("content.opf").Item("text/ch.xhtml", "application/xhtml+xml", "root"));
  EXPECT_EQ(read(handle, "text/ch.xhtml").bytes, "root");
}

TEST_F(VireoApiTest, CompressedItemsComeOutInflatedToExactlyTheirOriginalLength) {
  const std::string text = "<html><body>" + std::string(20000, 'x') + "</body></html>";
  const std::string size = std::to_string(text.size());
  const std::string no_data = "resource produced no data after filtering";
  const std::string too_far = "entry expands too far: ";
  struct Case {
    const char* what;
    std::string media_type, stored;
    std::optional<std::string> original_length;
    int rc;
    std::string error;  // how the error text starts
  } cases[] = {
      {"raw deflate", "application/xhtml+xml", Deflate(text), size, 0, ""},
      {"zlib data", "application/xhtml+xml", Deflate(text, false), size, 0, ""},
      {"audio through its one filter", "audio/mpeg", Deflate(text), size, 0, ""},
      {"longer than its length", "application/xhtml+xml", Deflate(text), "10", 4, no_data},
      {"shorter than its length", "application/xhtml+xml", Deflate(text), std::to_string(text.size() + 1), 4,
       no_data},
      {"forged length at the ceiling", "application/xhtml+xml", Deflate(text), "134217728", 9, too_far},
      {"forged length above the ceiling", "application/xhtml+xml", Deflate(text), "99999999999", 9, too_far},
      {"length beyond 64 bits", "application/xhtml+xml", Deflate(text), "999999999999999999999999", 4, no_data},
      {"no length", "application/xhtml+xml", Deflate(text), std::nullopt, 4, no_data},
      {"does not inflate", "application/xhtml+xml", text, size, 4, no_data},
      {"length zero", "application/xhtml+xml", Deflate(text), "0", 4, no_data},
  };
  // The text is 20,026 bytes. Only an exact OriginalLength succeeds, whether the data is raw
  // deflate or zlib. Lengths of 134,217,728 or more fail with 9 ("expands too far"). A length that
  // overflows 64 bits, a missing length, zero, or data that does not inflate give 4.
  for (const auto& c : cases) {
    PackageBuilder package;
    package.Compressed("ch.xhtml", c.media_type, c.stored, c.original_length);
    vireo_handle* handle = Open(package, std::string(c.what) + ".epub");
    const Read r = read(handle, "OEBPS/ch.xhtml");
    EXPECT_EQ(r.rc, c.rc) << c.what << ": " << r.error;
    // Compared by value only: a failure message must not print the whole chapter.
    EXPECT_TRUE(c.rc != 0 || r.bytes == text) << c.what << ": " << r.bytes.size() << " bytes";
    EXPECT_TRUE(r.error.starts_with(c.error)) << c.what << ": " << r.error;
    // Each case opens its own handle, so it is closed here, and handle_ is cleared so TearDown
    // does not close it a second time.
    EXPECT_EQ(vireo_epub_close(handle_), 0);
    handle_ = nullptr;
  }
}

TEST_F(VireoApiTest, ADecompressionBombIsRefused) {
  // 129u << 20 is 135,266,304 bytes of 'a', declared as only 100 bytes; the read must fail with 4
  // and give a reason.
  vireo_handle* handle = Open(PackageBuilder().Compressed("bomb.xhtml", "application/xhtml+xml",
                                                          Deflate(std::string(129u << 20, 'a')), "100"));
  const Read r = read(handle, "OEBPS/bomb.xhtml");
  EXPECT_EQ(r.rc, 4);
  EXPECT_FALSE(r.error.empty());
}

TEST_F(VireoApiTest, PackagesThatCannotBeOpened) {
  const std::string invalid = "Open fail - invalid package document. Please check.";
  testing::WriteFile(dir_ / "text.epub", "just text, not a ZIP");
  testing::WriteZip(dir_ / "no-container.epub", {{"mimetype", "application/epub+zip", true}});
  testing::WriteZip(dir_ / "broken-container.epub", {{"META-INF/container.xml", "<container><rootfiles"}});
  PackageBuilder()
      .Record(
          R"(<enc:EncryptedData><enc:EncryptionMethod Algorithm="http://www.w3.org/2001/04/xmlenc#aes256-cbc"/>)"
          R"(<enc:CipherData><enc:CipherReference URI="OEBPS/content.opf"/></enc:CipherData></enc:EncryptedData>)")
      .Write(dir_ / "encrypted-opf.epub");
  PackageBuilder().OpfText("<package version=").Write(dir_ / "broken-opf.epub");
  // A record cut short: what it and the rest would say cannot be known.
  PackageBuilder()
      .Compressed("OEBPS/c1.xhtml", "application/xhtml+xml", "stored", "6")
      .Record("<enc:EncryptedData><enc:CipherData>")
      .Write(dir_ / "broken-encryption.epub");
  struct Case {
    std::string file;
    int rc, code;
    std::string error;
  } cases[] = {
      {"text.epub", 9, 22, ""},
      {"missing.epub", -1, 0, ""},
      {"no-container.epub", 9, 22, ""},
      {"broken-container.epub", 9, 22, ""},
      {"encrypted-opf.epub", 3, kBadInput, invalid},
      {"broken-opf.epub", -1, 0, ""},
      {"broken-encryption.epub", 9, VIREO_STATUS_UNREADABLE_ENCRYPTION,
       "'META-INF/encryption.xml' is not well-formed XML (line 1: Opening and ending tag mismatch: CipherData line 1 "
       "and encryption)"},
  };
  for (const auto& c : cases) {
    // The handle is preset to non-null so the check proves that a failed open writes nullptr.
    vireo_handle* handle = reinterpret_cast<vireo_handle*>(1);
    const int rc = vireo_epub_open((dir_ / c.file).c_str(), &handle);
    EXPECT_EQ(handle, nullptr) << c.file;
    EXPECT_FALSE(std::string(vireo_last_error()).empty()) << c.file;
    // A negative rc in a case only requires some failure, without pinning its code or text.
    if (c.rc < 0) {
      EXPECT_NE(rc, 0) << c.file;
      continue;
    }
    EXPECT_EQ(rc, c.rc) << c.file << ": " << vireo_last_error();
    EXPECT_EQ(vireo_last_error_code(), c.code) << c.file;
    if (!c.error.empty()) {
      EXPECT_EQ(vireo_last_error(), c.error);
    }
  }
}

TEST_F(VireoApiTest, ArgumentsAndSuccessClearTheErrorState) {
  vireo_handle* out = nullptr;
  // A null path or a null out-pointer is refused with 1 before any file is touched.
  EXPECT_EQ(vireo_epub_open(nullptr, &out), 1);
  EXPECT_EQ(vireo_epub_open("x", nullptr), 1);
  vireo_handle* handle = Open(PackageBuilder().Item("a.txt", "text/plain", "a"));
  uint8_t* buffer = nullptr;
  size_t length = 0;
  EXPECT_EQ(vireo_epub_read(handle, nullptr, &buffer, &length), 1);
  EXPECT_EQ(vireo_last_error(), std::string("handle/path/out_buf/out_len 가 필요하다"));
  EXPECT_EQ(vireo_epub_read(nullptr, "OEBPS/a.txt", &buffer, &length), 1);
  EXPECT_EQ(read(handle, "OEBPS/nothing").rc, 4);
  // vireo_init succeeding clears the error text and the code left by the failed read.
  EXPECT_EQ(vireo_init(), 0);
  EXPECT_STREQ(vireo_last_error(), "");
  EXPECT_EQ(vireo_last_error_code(), 0);
  EXPECT_EQ(vireo_epub_close(nullptr), 0);
  EXPECT_STREQ(zizad_ozuvido(), "vireoClient4capi 0.1.13 (VRO 2.0.10)");
}

// The second thread starts with an empty error, and what it sets never reaches the main thread's
// text.
TEST(VireoSetLastErrorTest, StoresTheCallingThreadsTextUntilItsNextCall) {
  vireo_set_last_error("첫 오류");
  EXPECT_STREQ(vireo_last_error(), "첫 오류");
  std::thread([] {
    EXPECT_STREQ(vireo_last_error(), "");
    vireo_set_last_error("other thread");
  }).join();
  EXPECT_STREQ(vireo_last_error(), "첫 오류");
  EXPECT_EQ(vireo_init(), 0);
  EXPECT_STREQ(vireo_last_error(), "");
}

TEST_F(VireoApiTest, EachThreadKeepsItsOwnError) {
  Open(PackageBuilder().Item("a.txt", "text/plain", "alpha"), "a.epub");
  vireo_handle* first = handle_;
  vireo_handle* second = Open(PackageBuilder().Item("b.txt", "text/plain", "beta"), "b.epub");
  // Both threads run 300 calls at once on separate handles. The failing thread's error must never
  // show up as the succeeding thread's error text or code.
  std::thread failing([&] {
    for (int i = 0; i < 300; ++i) {
      const Read r = read(first, "OEBPS/none.txt");
      ASSERT_EQ(r.rc, 4);
      ASSERT_EQ(r.code, 20);
      ASSERT_TRUE(r.error.starts_with("There is no such resource in ePub")) << r.error;
    }
  });
  std::thread succeeding([&] {
    for (int i = 0; i < 300; ++i) {
      const Read r = read(second, "OEBPS/b.txt");
      ASSERT_EQ(r.rc, 0);
      ASSERT_EQ(r.bytes, "beta");
      ASSERT_EQ(r.error, "");
      ASSERT_EQ(r.code, 0);
    }
  });
  failing.join();
  succeeding.join();
  // second is still handle_, so TearDown closes it; first has to be closed here.
  EXPECT_EQ(vireo_epub_close(first), 0);
}

}  // namespace
}  // namespace vro
