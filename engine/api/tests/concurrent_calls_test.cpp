// Engine calls from several threads: a read that waits on its server holds up no call on
// another package, and each thread keeps its own last error. A remote package is served
// by a real server on 127.0.0.1.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>

#include "test_support/package_builder.h"
#include "test_support/zip_fixture.h"
#include "engine/api/vireo_api.h"
#include "test_support/range_server.h"

namespace vro {
namespace {

using test_support::PackageBuilder;
using testing::TempDir;

struct Read {
  int rc;
  std::string bytes, error;
};

Read read(vireo_handle* handle, const std::string& path) {
  uint8_t* buffer = nullptr;
  size_t length = 0;
  const int rc = vireo_epub_read(handle, path.c_str(), &buffer, &length);
  Read r{rc, "", vireo_last_error()};
  if (rc == 0) {
    r.bytes.assign(reinterpret_cast<char*>(buffer), length);
    vireo_free(buffer);
  }
  return r;
}

TEST(ConcurrentCallsTest, AReadWaitingOnItsServerHoldsUpNoOtherPackage) {
  setenv("NO_PROXY", "127.0.0.1", 1);
  const TempDir dir;
  setenv("VIREO_DAT_DIR", dir.str().c_str(), 1);

  // Bytes that do not deflate: the package is larger than the block its end arrives in
  // while it opens, and the pad keeps the chapter's local header out of the block that
  // brings the entry before it along.
  std::mt19937 random(7);
  const auto noise = [&](std::size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
  };
  const std::string chapter = noise(200000);
  PackageBuilder()
      .Item("pad.bin", "application/octet-stream", noise(1024))
      .Item("slow.xhtml", "application/xhtml+xml", chapter)
      .Write(dir / "remote.epub");
  const std::string remote_bytes = testing::ReadFile(dir / "remote.epub");
  testing::RangeServer server;
  server.Serve("/remote.epub", remote_bytes);
  // The chapter's first request waits until the test lets it go. It asks from the name
  // and extra-field lengths, the last 4 bytes of the local header before the name, which
  // is the first place the entry's name appears.
  server.HoldAt("/remote.epub", remote_bytes.find("OEBPS/slow.xhtml") - 4);

  vireo_handle* remote = nullptr;
  ASSERT_EQ(vireo_epub_open(server.Url("/remote.epub").c_str(), &remote), 0) << vireo_last_error();
  std::atomic<bool> remote_done = false;
  Read slow{};
  std::thread reader([&] {
    slow = read(remote, "OEBPS/slow.xhtml");
    remote_done = true;
  });
  if (!server.WaitHeld(1, std::chrono::seconds(20))) {
    server.Release();
    reader.join();
    FAIL() << "the chapter's request never reached the server";
  }

  // Meanwhile, on this thread, a local package opens, reads, fails a read and closes.
  PackageBuilder().Item("a.txt", "text/plain", "alpha").Write(dir / "local.epub");
  vireo_handle* local = nullptr;
  ASSERT_EQ(vireo_epub_open((dir / "local.epub").c_str(), &local), 0) << vireo_last_error();
  EXPECT_EQ(read(local, "OEBPS/a.txt").bytes, "alpha");
  const Read missing = read(local, "OEBPS/none.txt");
  EXPECT_EQ(missing.rc, 4);
  EXPECT_EQ(vireo_last_error_code(), 20);
  EXPECT_EQ(vireo_epub_close(local), 0);
  // All of it while the remote read still waits for its server.
  EXPECT_FALSE(remote_done);

  server.Release();
  reader.join();
  EXPECT_EQ(slow.rc, 0) << slow.error;
  EXPECT_TRUE(slow.bytes == chapter) << slow.bytes.size() << " bytes";
  EXPECT_EQ(slow.error, "");
  EXPECT_EQ(vireo_epub_close(remote), 0);
}

}  // namespace
}  // namespace vro
