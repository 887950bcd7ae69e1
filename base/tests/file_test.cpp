/*
 * Checks the file layer end to end: whole and bounded reads, reads by position, descriptor
 * ownership, file versions, sending over a socket, removal, folder listing and the part path.
 * Files are laid out in a temporary folder with write and pattern, and slow_writer feeds a pipe or
 * FIFO in timed pieces so readers meet one short read after another. Each failure is compared with
 * os_error_text of the expected errno, so a test checks the exact message and not just that
 * something failed.
 */
#include "base/file.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "base/text.h"
#include "test_support/temp_dir.h"

namespace base {
namespace {

namespace fs = std::filesystem;

using test_support::TempDir;

// Binary mode keeps every byte as given; the temporary stream is flushed and closed at the end of
// this statement, before the file is read.
void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Bytes that differ from position to position, so a chunk read twice or skipped shows.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  // With 131 odd, i * 131 alone repeats every 256 bytes; the i / 251 term shifts it, so byte i and
  // byte i + 256 differ. For example i = 2 gives 262 & 0xFF = 6.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return s;
}

// Writes `bytes` to `fd` in pieces of `piece` bytes, pausing between them, then closes it:
// a reader on the other end sees one short read after another.
std::thread slow_writer(int fd, std::string bytes, size_t piece) {
  // The lambda owns its moved copy of the bytes, so the caller's string may go before the thread
  // ends.
  return std::thread([fd, bytes = std::move(bytes), piece] {
    for (size_t at = 0; at < bytes.size(); at += piece) {
      const size_t n = std::min(piece, bytes.size() - at);
      // Loops over partial writes; a failed write abandons only the rest of this piece, and the
      // outer loop goes on to the next.
      for (size_t done = 0; done < n;) {
        const ssize_t w = ::write(fd, bytes.data() + at + done, n - done);
        if (w <= 0) break;
        done += static_cast<size_t>(w);
      }
      // The pause makes each piece reach the reader as a separate read.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::close(fd);
  });
}

TEST(ReadFile, ReadsEveryKindOfFileWholeOrFailsWithTheSystemText) {
  TempDir dir;
  // Three MiB plus 7 bytes, so the last chunk of a power-of-two sized read is a short one.
  const std::string big = pattern(3 * 1024 * 1024 + 7);
  // In pieces of 70 KiB this is four full pieces and a last one of 307211 - 286720 = 20491 bytes.
  const std::string piped = pattern(300 * 1024 + 11);
  // Set only by the FIFO case and joined after the loop, once the writer has closed its end.
  std::thread feeder;
  struct Case {
    const char* what;
    std::function<fs::path()> make;  // lays out the file, returns the path to read
    Result<std::string> expected;
  } cases[] = {
      {"empty file",
       [&] {
         write(dir.path() / "empty", "");
         return dir.path() / "empty";
       },
       std::string()},
      {"small file",
       [&] {
         write(dir.path() / "small", "hello");
         return dir.path() / "small";
       },
       std::string("hello")},
      {"file of many read chunks",
       [&] {
         write(dir.path() / "big", big);
         return dir.path() / "big";
       },
       big},
      {"FIFO filled in short pieces",
       [&] {
         const fs::path fifo = dir.path() / "fifo";
         EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
         // The writer's open waits for the reader's.
         feeder = std::thread(
             [fifo, &piped] { slow_writer(::open(fifo.c_str(), O_WRONLY | O_CLOEXEC), piped, 70 * 1024).join(); });
         // read_file's open of the FIFO for reading lets the feeder's open go on.
         return fifo;
       },
       piped},
      {"missing file", [&] { return dir.path() / "missing"; }, err(os_error_text(ENOENT))},
      {"folder", [&] { return dir.path(); }, err(os_error_text(EISDIR))},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // make runs here, so each file is laid out just before it is read.
    const auto got = read_file(c.make());
    // The ok flags must agree before either side is dereferenced below.
    ASSERT_EQ(got.ok(), c.expected.ok()) << (got.ok() ? "" : got.error());
    if (got.ok()) {
      // Compared with == so a mismatch of megabytes prints two sizes, not the whole text.
      EXPECT_TRUE(*got == *c.expected) << got->size() << " bytes read of " << c.expected->size();
    } else {
      EXPECT_EQ(got.error(), c.expected.error());
    }
  }
  feeder.join();
}

TEST(ReadFile, ReadsFilesThatReportNoSize) {
  // Files of /proc say they are empty and still have content.
  const auto status = read_file("/proc/self/status");
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_TRUE(status->starts_with("Name:")) << *status;
}

TEST(ReadAll, StopsAtTheLimitOrAtTheEnd) {
  TempDir dir;
  const std::string bytes = pattern(200 * 1024);
  write(dir.path() / "f", bytes);
  struct Case {
    size_t limit;
    size_t expected;
  } cases[] = {{0, 0},
               {5, 5},
               {bytes.size() - 1, bytes.size() - 1},
               {bytes.size(), bytes.size()},
               {bytes.size() + 1, bytes.size()}};
  // The limits cover zero, one below, at and one above the size; above the size the read stops at
  // the end.
  for (const auto& c : cases) {
    // Opened anew each time so every read starts at offset zero.
    auto fd = open_for_reading(dir.path() / "f");
    ASSERT_TRUE(fd.ok()) << fd.error();
    auto got = read_all(*fd, c.limit);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_TRUE(*got == bytes.substr(0, c.expected)) << "limit " << c.limit << ": " << got->size() << " bytes";
  }
}

TEST(ReadAll, OpensRelativeToAFolder) {
  TempDir dir;
  write(dir.path() / "inner", "relative");
  const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  const Fd owned(folder);
  // The name is looked up in the folder behind the descriptor, not in the working directory.
  auto fd = open_for_reading("inner", folder);
  ASSERT_TRUE(fd.ok()) << fd.error();
  EXPECT_EQ(read_all(*fd).value(), "relative");
  EXPECT_EQ(open_for_reading("absent", folder).error(), os_error_text(ENOENT));
}

TEST(ReadAt, ReadsTheRangeAndIsShortOnlyAtTheEnd) {
  TempDir dir;
  const std::string bytes = pattern(1000);
  write(dir.path() / "f", bytes);
  auto fd = open_for_reading(dir.path() / "f");
  ASSERT_TRUE(fd.ok()) << fd.error();
  struct Case {
    uint64_t offset;
    size_t n;
    size_t expected;
  } cases[] = {{0, 1000, 1000}, {10, 20, 20}, {990, 20, 10}, {1000, 5, 0}, {5000, 5, 0}, {3, 0, 0}};
  for (const auto& c : cases) {
    std::string out(c.n, '\0');
    auto got = read_at(*fd, c.offset, out.data(), c.n);
    ASSERT_TRUE(got.ok()) << got.error();
    ASSERT_EQ(*got, c.expected) << "at " << c.offset << " for " << c.n;
    // min keeps substr from throwing when the offset lies past the end, as 5000 does.
    EXPECT_TRUE(out.substr(0, *got) == bytes.substr(std::min<size_t>(c.offset, bytes.size()), *got));
  }
  // A read by position leaves the file position alone.
  EXPECT_TRUE(read_all(*fd).value() == bytes);
}

TEST(ReadAt, FailsWithTheSystemTextWhereThereIsNoPosition) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // Both ends stay owned, so the pipe is whole and closed when the test ends.
  const Fd reader(ends[0]), writer(ends[1]);
  char c;
  // A pipe has no position to read at.
  EXPECT_EQ(read_at(reader, 0, &c, 1).error(), os_error_text(ESPIPE));
}

TEST(FdOwnership, ClosesOnceWhenTheLastOwnerGoes) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const Fd writer(ends[1]);
  {
    Fd first(ends[0]);
    Fd second(std::move(first));
    EXPECT_EQ(first.get(), -1);
    Fd third;
    third = std::move(second);
    EXPECT_EQ(third.get(), ends[0]);
    // F_GETFD succeeds only on an open descriptor.
    EXPECT_NE(::fcntl(ends[0], F_GETFD), -1);  // still open
  }
  // Once the last owner has left the scope the descriptor is closed, so F_GETFD fails with EBADF.
  EXPECT_EQ(::fcntl(ends[0], F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST(FileVersion, ChangesWithEveryWriteReplacementAndTouch) {
  TempDir dir;
  const fs::path path = dir.path() / "book";
  write(path, "first");
  auto version = [&] {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return FileVersion::of(st);
  };
  const FileVersion original = version();
  EXPECT_EQ(version(), original);

  // The same size, and the modification time put back: the change time still moves.
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  // Waits past the coarse tick of file times so a later change time differs.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past the clock tick of file times
  write(path, "again");
  // Both texts are five bytes and access and modification times are put back, so only the change
  // time, which utimensat itself moves, tells the versions apart.
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  EXPECT_NE(version(), original);

  // A file put in its place under the same name.
  const FileVersion rewritten = version();
  write(dir.path() / "other", "again");
  // The rename puts another file with the same bytes under the old name.
  fs::rename(dir.path() / "other", path);
  EXPECT_NE(version(), rewritten);
}

TEST(SendAll, SendsEverythingAndFailsWithoutASignalWhenThePeerHasGone) {
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  Fd sender(ends[0]);
  // Four MiB cannot go in one send, so send_all must keep sending while the other thread drains
  // the socket.
  const std::string bytes = pattern(4 << 20);  // far more than the socket buffer takes at once
  Result<std::string> got = err("not read");
  // The receiver is moved into the capture, so the reading thread owns and closes it.
  std::thread reading([&, receiver = Fd(ends[1])] { got = read_all(receiver); });
  ASSERT_TRUE(send_all(sender, bytes).ok());
  ::close(sender.release());
  // The sender was closed first; without that read_all would never see the end and this join would
  // wait for ever.
  reading.join();
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_TRUE(*got == bytes);

  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  const Fd lonely(ends[0]);
  ::close(ends[1]);
  // A SIGPIPE would end this test program.
  EXPECT_EQ(send_all(lonely, "x").error(), os_error_text(EPIPE));
}

TEST(RemoveIfPresent, RemovesAFileAndTakesAMissingOneAsDone) {
  TempDir dir;
  const fs::path file = dir.path() / "book.epub";
  write(file, "x");
  // A second removal finds nothing and still counts as done.
  EXPECT_TRUE(remove_if_present(file).ok());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(remove_if_present(file).ok());
  EXPECT_EQ(remove_if_present(dir.path()).error(), os_error_text(EISDIR));  // a folder is no file
  write(file, "x");
  EXPECT_EQ(remove_if_present(file / "below").error(), os_error_text(ENOTDIR));  // not "missing"
}

TEST(Directory, ListsEveryEntryAndLooksUpRelativeToTheFolder) {
  TempDir dir;
  write(dir.path() / "a.epub", "abc");
  fs::create_directory(dir.path() / "sub");
  auto listing = Directory::open(dir.path());
  ASSERT_TRUE(listing.ok()) << listing.error();
  std::set<std::string> names;
  // next yields nullptr at the end; an error also ends this loop.
  for (auto entry = listing->next(); entry.ok() && *entry != nullptr; entry = listing->next()) {
    names.insert((*entry)->d_name);
  }
  EXPECT_EQ(names, (std::set<std::string>{".", "..", "a.epub", "sub"}));
  auto end = listing->next();  // the end stays the end
  ASSERT_TRUE(end.ok());
  EXPECT_EQ(*end, nullptr);

  struct stat st {};
  // Looked up relative to the listing's descriptor, which stays open while the listing lives.
  ASSERT_EQ(::fstatat(listing->fd(), "a.epub", &st, 0), 0);
  EXPECT_EQ(st.st_size, 3);

  Directory moved = std::move(listing).value();
  EXPECT_GE(moved.fd(), 0);
}

TEST(Directory, FailsToOpenWithTheSystemText) {
  TempDir dir;
  write(dir.path() / "file", "x");
  EXPECT_EQ(Directory::open(dir.path() / "missing").error(), os_error_text(ENOENT));
  EXPECT_EQ(Directory::open(dir.path() / "file").error(), os_error_text(ENOTDIR));
}

TEST(PartPath, AppendsThePartExtensionToTheFullName) {
  // The extension is added to the whole name, not put in place of .json.
  EXPECT_EQ(part_path("/b/x.epub.annots.json"), fs::path("/b/x.epub.annots.json.part"));
  EXPECT_EQ(part_path("/b/x.epub.annots.json").extension(), kPartExtension);
}

}  // namespace
}  // namespace base
