// A downloaded book that would need more memory than the process may have: the command
// answers with a text and the application goes on. The address-space limit is
// process-wide, so these tests have their own program.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>

#include <fstream>

#include "app/tests/app_fixture.h"
#include "test_support/loopback_server.h"

namespace app {
namespace {

using test_support::LoopbackServer;

// What the process has mapped now, from /proc/self/status.
uint64_t mapped_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

class DownloadUnderMemoryLimit : public testing::AppTest {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
#endif
    // One malloc arena, so worker threads do not each reserve one of their own under the limit.
    mallopt(M_ARENA_MAX, 1);
    AppTest::SetUp();
    // An 8 KB-class file whose container.xml really inflates to 1 GiB of zeros.
    bomb_ = test_support::ZipWriter()
                .add("mimetype", "application/epub+zip", test_support::ZipWriter::kStored)
                .add_zeros("META-INF/container.xml", uint64_t{1} << 30)
                .bytes();
    server_.routes().Get("/bomb.epub", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(bomb_, "application/epub+zip");
    });
    server_.start();
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = mapped_bytes() + (uint64_t{512} << 20);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
  }

  std::string bomb_;
  LoopbackServer server_;
};

TEST_F(DownloadUnderMemoryLimit, ABookThatInflatesToGigabytesFailsItsCommandOnly) {
  auto opened = app_->invoke("open_epub_url", shell::Json{{"url", server_.url("/bomb.epub")}});
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "문서가 너무 큽니다: 'META-INF/container.xml' (1073741824 바이트, 상한 67108864 바이트)");

  // The application goes on, and the stored file is one unreadable row of the library.
  auto rows = app_->invoke("library_list");
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0]["readable"], false);
}

}  // namespace
}  // namespace app
