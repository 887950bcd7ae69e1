// The archive registry is process-wide: this program has it to itself.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/archive/archive.h"
#include "engine/archive/folder_archive.h"

namespace vro {
namespace {

// Registrations stay for the rest of the process, so every step here depends on the ones before
// it.
TEST(ArchiveRegistry, LastRegisteredKindDecidesAndItsFailurePropagates) {
  EXPECT_FALSE(Archive::HasRegisteredKinds());
  // With no kind registered, Open returns nullptr for any path.
  EXPECT_EQ(Archive::Open(""), nullptr);
  EXPECT_EQ(Archive::Open("/tmp"), nullptr);

  std::vector<std::string> asked;
  // Registers a kind whose opener throws for "bad". Its acceptance test records the kind's name in
  // asked, then accepts everything for "*" or else only paths that contain accepts.
  const auto kind = [&](const std::string& name, const std::string& accepts) {
    Archive::Register(
        [name](const std::string& path) -> std::unique_ptr<Archive> {
          if (path == "bad") throw std::runtime_error(name + " failed");
          return std::make_unique<FolderArchive>(name + ":" + path);
        },
        [&asked, name, accepts](const std::string& path) {
          asked.push_back(name);
          return accepts == "*" || path.find(accepts) != std::string::npos;
        });
  };
  kind("first", "*");
  kind("second", "x");
  EXPECT_TRUE(Archive::HasRegisteredKinds());

  EXPECT_EQ(Archive::Open("x")->Path(), "second:x");
  // Kinds are asked newest first, and the first acceptance ends the search: "x" goes to second
  // without first ever being asked.
  EXPECT_EQ(asked, (std::vector<std::string>{"second"}));
  asked.clear();
  EXPECT_EQ(Archive::Open("y")->Path(), "first:y");
  EXPECT_EQ(asked, (std::vector<std::string>{"second", "first"}));

  kind("third", "ba");
  asked.clear();
  try {
    // third accepts "bad" and its opener throws, and Open passes that exception on instead of
    // trying the older kinds.
    Archive::Open("bad");
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "third failed");
  }
  EXPECT_EQ(asked, (std::vector<std::string>{"third"}));

  // Empty functions can be registered too. As the newest kind, its null test is called first and
  // throws std::bad_function_call out of Open.
  Archive::Register(nullptr, nullptr);
  EXPECT_THROW(Archive::Open("x"), std::bad_function_call);
}

}  // namespace
}  // namespace vro
