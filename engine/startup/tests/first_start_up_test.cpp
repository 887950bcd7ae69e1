// What holds before and across start-up of the process-wide engine state: this program
// has that state to itself and runs start-up exactly where the test says.
#include <gtest/gtest.h>

#include "engine/archive/archive.h"
#include "engine/startup/initialize_sdk.h"
#include "engine/filter/filter_manager.h"

namespace vro {
namespace {

TEST(FirstStartUp, FilterChainsAreEmptyBeforeStartUpWhichRunsOnce) {
  EXPECT_EQ(FilterManager::s_instance, nullptr);
  EXPECT_FALSE(Archive::HasRegisteredKinds());
  // Code that runs before start-up sees no filters instead of a missing manager.
  EXPECT_EQ(FilterManager::ChainForPackage(nullptr)->GetFilterChainSize(nullptr), 0u);

  InitializeSdk();
  FilterManager* manager = FilterManager::s_instance.get();
  ASSERT_NE(manager, nullptr);
  EXPECT_TRUE(Archive::HasRegisteredKinds());
  EXPECT_EQ(FilterManager::ChainForPackage(nullptr)->GetFilterChainSize(nullptr), 0u);

  InitializeSdk();
  EXPECT_EQ(FilterManager::s_instance.get(), manager);
}

}  // namespace
}  // namespace vro
