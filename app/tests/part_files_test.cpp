// The start-up clean-up of partial files when reading the books folder fails: the listing
// goes on past a failed read, and gives up on a folder that keeps failing. This program
// puts its own readdir in front of the C library's to fail on demand, so it holds no other
// test.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/startup/startup.h"
#include "test_support/temp_dir.h"

namespace {

// The readdir call that fails with EIO, counted from 0 when set; negative: none.
std::atomic<int> fail_at{-1};
std::atomic<bool> fail_always{false};

bool fail_this_call() { return fail_always || fail_at.fetch_sub(1) == 0; }

template <class Fn>
Fn next_definition(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" dirent* readdir(DIR* dir) {
  static const auto next = next_definition<dirent* (*)(DIR*)>("readdir");
  if (fail_this_call()) {
    errno = EIO;
    return nullptr;
  }
  return next(dir);
}

extern "C" dirent64* readdir64(DIR* dir) {
  static const auto next = next_definition<dirent64* (*)(DIR*)>("readdir64");
  if (fail_this_call()) {
    errno = EIO;
    return nullptr;
  }
  return next(dir);
}

namespace app {
namespace {

namespace fs = std::filesystem;

class RemovePartFiles : public ::testing::Test {
 protected:
  void TearDown() override {
    fail_at = -1;
    fail_always = false;
  }
  void fill() {
    fs::create_directories(books_.path() / "old.part");
    for (const char* name : {"a.part", "b.epub.annots.json.part", "c.part", "d.epub", "e.part"}) {
      std::ofstream(books_.path() / name) << "x";
    }
  }
  std::vector<std::string> left() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(books_.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  test_support::TempDir books_;
};

TEST_F(RemovePartFiles, AFailedReadAnywhereInTheListingLeavesNoPartFileBehind) {
  // The folder lists "." and "..", six entries, then its end: a failure at each read.
  for (int at = 0; at < 9; ++at) {
    fill();
    fail_at = at;
    remove_part_files(books_.path());
    fail_at = -1;
    EXPECT_EQ(left(), (std::vector<std::string>{"d.epub", "old.part"})) << "read " << at << " failed";
  }
}

TEST_F(RemovePartFiles, AFolderThatKeepsFailingIsGivenUp) {
  fill();
  fail_always = true;
  remove_part_files(books_.path());  // returns
  fail_always = false;
  EXPECT_EQ(left().size(), 6u);  // nothing removed
}

}  // namespace
}  // namespace app
