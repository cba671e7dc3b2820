// A folder that is open but cannot be listed (the C library found no memory for the listing): the
// descriptor taken for the listing must not stay open behind it.
#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

#include "base/interposed/failing_listing.h"
#include "base/private_copy_folder.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

size_t open_descriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST(ListingFailureTest, TheStartUpSweepOfPrivateCopiesLeavesNoDescriptorOpen) {
  testing::TempDir parent;
  const size_t before = open_descriptors();
  testing::fail_next_listing(ENOMEM);
  EXPECT_EQ(remove_abandoned_private_copies(parent.path()), 0u);
  ASSERT_TRUE(testing::listing_failed());
  EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
}  // namespace orvane
